#pragma once

#include <TrelvoCli/CommandLine.h>
#include <optional>
#include <string>

namespace trelvocli {

// The four configuration register values configure sends, checked against the ranges the
// window program allows. Times are held in the 6.46 us ticks the units count in.
struct Configuration
{
    unsigned short inertia = 0;
    unsigned short threshold = 0;
    unsigned short pulseLengthTicks = 0;
    unsigned short deadTimeTicks = 0;

    // From --inertia, --threshold and --pulse-length/--pulse-ticks, --dead-time/
    // --dead-time-ticks, or from the dump file of --from. Nothing, with the reason in error,
    // when a value is missing, out of range or the file will not do.
    static std::optional<Configuration> fromArguments(CommandLine& args, std::string& error);
    static std::optional<Configuration> fromDumpFile(const std::string& path, std::string& error);

    // Microseconds to the nearest whole tick (516 us is 80 ticks).
    static unsigned short nearestTicks(long long microseconds);
    // The exact time a tick count stands for, e.g. "516.8".
    static std::string exactMicroseconds(unsigned short ticks);
    // "inertia 3, threshold 50, pulse length 80 ticks (516.8 us), dead time ..."
    std::string describe() const;
};

} // namespace trelvocli
