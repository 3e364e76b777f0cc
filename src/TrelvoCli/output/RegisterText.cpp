/*
 * Formats register values and whole configurations as text for messages. value, ticks and
 * microseconds read a raw register through registerBits and registerTicksToMicroseconds; describe
 * and differences show time registers as ticks, describe adding the exact microseconds.
 */
#include <TrelvoCli/output/RegisterText.h>

namespace trelvocli {

namespace {

std::string ticksText(unsigned short ticks)
{
    return std::to_string(ticks) + " ticks";
}

std::string timeText(unsigned short ticks)
{
    return ticksText(ticks) + " (" + exactMicroseconds(ticks) + " us)";
}

} // namespace

std::string RegisterText::value(int field)
{
    return std::to_string(ticks(field));
}

std::string RegisterText::microseconds(int field)
{
    return std::to_string(registerTicksToMicroseconds(field));
}

std::string RegisterText::describe(const ReceiverConfiguration& configuration)
{
    return "inertia " + std::to_string(configuration.inertia) + ", threshold " +
           std::to_string(configuration.threshold) + ", pulse length " +
           timeText(configuration.pulseLengthTicks) + ", dead time " +
           timeText(configuration.deadTimeTicks);
}

std::string RegisterText::differences(const ReceiverConfiguration& sent,
                                      const ReceiverConfiguration& held)
{
    std::string text;
    for (const ConfigurationDifference& difference : configurationDifferences(sent, held)) {
        // Time registers get " ticks" after the number; inertia and threshold are shown bare.
        const auto shown = [&difference](unsigned short value) {
            return difference.inTicks ? ticksText(value) : std::to_string(value);
        };
        // Only the fields configurationDifferences reports appear, comma-separated, the held value
        // first.
        text += std::string(text.empty() ? "" : ", ") + difference.name + " " +
                shown(difference.held) + " (sent " + shown(difference.sent) + ")";
    }
    return text;
}

} // namespace trelvocli
