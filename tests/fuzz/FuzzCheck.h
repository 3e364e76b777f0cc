#pragma once

#include <cstdio>
#include <cstdlib>

// A broken promise found by a fuzz target: say which, then crash so libFuzzer keeps the input.
inline void fuzzCheck(bool holds, const char* promise)
{
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}
