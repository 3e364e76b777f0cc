/*
 * Holds the four configuration values as a download sends them, takes the same four from a unit
 * that was read back, and lists the registers where the two disagree after a download.
 */
#include <Trelvo/receiver/ReceiverConfiguration.h>
#include <Trelvo/receiver/ReceiverRanges.h>
#include <Trelvo/receiver/ReceiverTicks.h>

ReceiverConfiguration ReceiverConfiguration::factoryDefaults()
{
    // Aggregate order is inertia, threshold, pulse length ticks, dead time ticks.
    // ReceiverNetwork::resetConfiguration copies these values into the engine.
    return {3, 50, 80, 750};
}

ReceiverConfiguration ReceiverConfiguration::heldBy(const Receiver& receiver)
{
    // scale, offset, pulseWidth and deadTime are registers 0 to 3 as setRegister stores them, so
    // they map in that order onto inertia, threshold and the two tick values.
    return {registerBits(receiver.scale), registerBits(receiver.offset),
            registerBits(receiver.pulseWidth), registerBits(receiver.deadTime)};
}

bool ReceiverConfiguration::operator==(const ReceiverConfiguration& other) const
{
    return inertia == other.inertia && threshold == other.threshold &&
           pulseLengthTicks == other.pulseLengthTicks && deadTimeTicks == other.deadTimeTicks;
}

std::vector<ConfigurationDifference> configurationDifferences(const ReceiverConfiguration& sent,
                                                              const ReceiverConfiguration& held)
{
    // The table is in register order, so differences come out in that order. inTicks is set only
    // for the two time registers.
    const ConfigurationDifference registers[] = {
        {ReceiverRanges::inertia.name, false, held.inertia, sent.inertia},
        {ReceiverRanges::threshold.name, false, held.threshold, sent.threshold},
        {ReceiverRanges::pulseLength.name, true, held.pulseLengthTicks, sent.pulseLengthTicks},
        {ReceiverRanges::deadTime.name, true, held.deadTimeTicks, sent.deadTimeTicks},
    };
    std::vector<ConfigurationDifference> differences;
    for (const ConfigurationDifference& reg : registers)
        if (reg.held != reg.sent)
            differences.push_back(reg);
    return differences;
}
