#pragma once

#include <Trelvo/receiver/ReceiverConfiguration.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trelvocli {

// Inertia, threshold, pulse length and dead time as a unit holds them (times in ticks).
using ConfigurationRegisters = ReceiverConfiguration;

// What one commissioning did to one unit.
struct UnitCommissioning
{
    unsigned int unit = 0;
    // Empty where the configuration could not be read.
    std::optional<ConfigurationRegisters> before;
    std::optional<ConfigurationRegisters> after;
};

// The proof of a commissioning: when and where, the configuration asked for, and per unit what
// it held before and what it read back after.
struct CommissioningRecord
{
    std::chrono::system_clock::time_point time;
    std::string station;
    std::string port;
    ConfigurationRegisters requested{};
    std::vector<UnitCommissioning> units;

    // A unit passes when what it read back after is what was asked for.
    bool passed(const UnitCommissioning& unit) const { return unit.after == requested; }
};

} // namespace trelvocli
