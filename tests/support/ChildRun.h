#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// A program run as a child process (no shell), its output collected until it exits.
struct ChildRun
{
    int exitCode = -1;
    bool hung = false; // killed at the time limit: the program did not come back
    double seconds = 0;
    std::string out;
    std::string err;

    // onOutput sees the child and its stdout so far whenever more arrives. With
    // fileSizeLimit, the child can grow no file beyond that many bytes: such a write fails with
    // EFBIG, as on a full disk, instead of ending the child.
    static ChildRun run(const std::string& program, const std::vector<std::string>& arguments,
                        const std::function<void(pid_t, const std::string&)>& onOutput = {},
                        double timeLimitSeconds = 60,
                        std::optional<std::size_t> fileSizeLimit = std::nullopt);
};
