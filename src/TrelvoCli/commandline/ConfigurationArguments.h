#pragma once

#include <Trelvo/receiver/ReceiverConfiguration.h>
#include <TrelvoCli/commandline/CommandLine.h>
#include <optional>
#include <string>

namespace trelvocli {

// The configuration configure sends, from --inertia, --threshold, --pulse-length or
// --pulse-ticks, and --dead-time or --dead-time-ticks, each within the window's range. Times
// given in microseconds are sent as the nearest whole tick.
class ConfigurationArguments
{
public:
    // Nothing, with the reason in error, when a value is missing or out of range.
    static std::optional<ReceiverConfiguration> read(CommandLine& args, std::string& error);
};

} // namespace trelvocli
