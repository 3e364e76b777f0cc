#pragma once

#include <TrelvoCli/commandline/CommandLine.h>
#include <chrono>
#include <optional>

namespace trelvocli {

// How long a polling command runs: --passes N and --duration S; neither means until Ctrl-C.
struct RunLimits
{
    std::optional<long long> passes;
    std::optional<double> duration;

    // Nothing, with the reason on stderr, when an option is not valid.
    static std::optional<RunLimits> read(CommandLine& args);
    // When --duration ends the run, counted from now.
    std::optional<std::chrono::steady_clock::time_point> deadline() const;
};

} // namespace trelvocli
