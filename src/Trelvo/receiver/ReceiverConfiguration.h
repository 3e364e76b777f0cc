#pragma once

#include <Trelvo/receiver/Receiver.h>
#include <string>
#include <vector>

// The four configuration registers as a download writes them and a unit holds them: inertia
// (register 0), threshold (1), pulse length and dead time (2 and 3, in ticks).
struct ReceiverConfiguration
{
    unsigned short inertia = 0;
    unsigned short threshold = 0;
    unsigned short pulseLengthTicks = 0;
    unsigned short deadTimeTicks = 0;

    // What a unit powers up with, and what the engine sends until told otherwise.
    static ReceiverConfiguration factoryDefaults();
    // What a unit read back holds.
    static ReceiverConfiguration heldBy(const Receiver& receiver);

    bool operator==(const ReceiverConfiguration& other) const;
    bool operator!=(const ReceiverConfiguration& other) const { return !(*this == other); }
};

// One register that a unit read back differently from what was written to it.
struct ConfigurationDifference
{
    const char* name; // "inertia", "threshold", "pulse length", "dead time"
    bool inTicks;
    unsigned short held;
    unsigned short sent;
};

// The read-back check after a download: every register the unit holds differently, in
// register order; empty when the unit kept what was sent.
std::vector<ConfigurationDifference> configurationDifferences(const ReceiverConfiguration& sent,
                                                              const ReceiverConfiguration& held);
