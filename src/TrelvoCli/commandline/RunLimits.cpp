/*
 * Reads --passes and --duration, stopping at the first option that fails to parse, and turns a
 * duration into a steady-clock deadline counted from the moment deadline() is called.
 */
#include <TrelvoCli/commandline/RunLimits.h>
#include <iostream>

namespace trelvocli {

std::optional<RunLimits> RunLimits::read(CommandLine& args)
{
    RunLimits limits;
    if ((args.has("passes") && !(limits.passes = args.integer("passes", 1, 1'000'000'000))) ||
        (args.has("duration") && !(limits.duration = args.seconds("duration")))) {
        std::cerr << "trelvo-cli: " << args.error() << '\n';
        return std::nullopt;
    }
    return limits;
}

std::optional<std::chrono::steady_clock::time_point> RunLimits::deadline() const
{
    if (!duration)
        return std::nullopt;
    // Fractions survive the cast to the clock's own tick, so 2.5 seconds gives 2.5 seconds, not 2.
    const auto span = std::chrono::duration<double>(*duration);
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(span);
}

} // namespace trelvocli
