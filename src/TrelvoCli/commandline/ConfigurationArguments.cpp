/*
 * Builds the receiver configuration from four options, read in a fixed order: inertia, threshold,
 * pulse length and dead time. It stops at the first problem, with the message in error. option
 * requires the option to be present and checks it against its ReceiverRanges range through
 * CommandLine::integer. timeOption accepts each time either in ticks or in microseconds, and
 * rounds microseconds to ticks.
 */
#include <Trelvo/receiver/ReceiverRanges.h>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <TrelvoCli/commandline/ConfigurationArguments.h>

namespace trelvocli {

namespace {

// A missing option gets this function's own message; an out-of-range value takes the text
// CommandLine::integer left in args.error().
std::optional<unsigned short> option(CommandLine& args, const char* name,
                                     const ReceiverRange& range, std::string& error)
{
    if (!args.has(name)) {
        error = "configure needs --" + std::string(name);
        return std::nullopt;
    }
    const auto value = args.integer(name, range.minimum, range.maximum);
    if (!value) {
        error = args.error();
        return std::nullopt;
    }
    return static_cast<unsigned short>(*value);
}

// A time given either in microseconds or in ticks, never both.
std::optional<unsigned short> timeOption(CommandLine& args, const char* microsecondsOption,
                                         const char* ticksOption, const ReceiverRange& range,
                                         std::string& error)
{
    // The ticks form is used only when it is given alone. When neither form is given, the
    // microseconds option reports as missing, e.g. "configure needs --pulse-length".
    const bool inTicks = args.has(ticksOption);
    if (inTicks && args.has(microsecondsOption)) {
        error = "give either --" + std::string(microsecondsOption) + " or --" + ticksOption +
                ", not both";
        return std::nullopt;
    }
    if (inTicks)
        return option(args, ticksOption, ReceiverRanges::inTicks(range), error);
    const auto value = option(args, microsecondsOption, range, error);
    if (!value)
        return std::nullopt;
    // The microseconds are checked against the range in microseconds, then rounded to the nearest
    // tick.
    return microsecondsToNearestTicks(*value);
}

} // namespace

// The order of the reads decides which error is reported when several options are wrong.
std::optional<ReceiverConfiguration> ConfigurationArguments::read(CommandLine& args,
                                                                  std::string& error)
{
    const auto inertia = option(args, "inertia", ReceiverRanges::inertia, error);
    if (!inertia)
        return std::nullopt;
    const auto threshold = option(args, "threshold", ReceiverRanges::threshold, error);
    if (!threshold)
        return std::nullopt;
    const auto pulse =
        timeOption(args, "pulse-length", "pulse-ticks", ReceiverRanges::pulseLength, error);
    if (!pulse)
        return std::nullopt;
    const auto dead =
        timeOption(args, "dead-time", "dead-time-ticks", ReceiverRanges::deadTime, error);
    if (!dead)
        return std::nullopt;
    return ReceiverConfiguration{*inertia, *threshold, *pulse, *dead};
}

} // namespace trelvocli
