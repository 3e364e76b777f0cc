#pragma once

#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/UnitLink.h>
#include <array>
#include <chrono>
#include <string>

namespace trelvo {

// One unit report as it is kept: when (UTC), where (station and port), which unit, the four
// configuration registers as ticks and the four sensor values with their averages. A change
// of the unit's link state (it went offline) is kept as a reading without registers.
struct UnitReading
{
    ReadingTime time;
    std::string station;
    std::string port;
    unsigned int unit = 0;
    // Scale, offset, pulse width and dead time, as the unit holds them.
    std::array<int, 4> configuration{};
    std::array<int, 4> sensors{};
    std::array<int, 4> averages{};
    // How the unit was answering at that moment, so that a plant can see a unit go offline
    // from the table alone.
    UnitLink link{};
    // False for a change of link state: the registers are unknown (NULL in the table).
    bool hasRegisters = true;

    static UnitReading fromReceiver(ReadingTime time, const std::string& station,
                                    const std::string& port, const Receiver& receiver,
                                    const UnitLink& link = {});
    // The unit's link state alone, at time: what a plant needs to see an outage in the table.
    static UnitReading linkChange(ReadingTime time, const std::string& station,
                                  const std::string& port, unsigned int unit, const UnitLink& link);
    bool operator==(const UnitReading& other) const;
};

} // namespace trelvo
