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
    // All four registers were written and echoed.
    bool written = false;
    // The unit stayed silent while it was written or read back.
    bool silent = false;
};

// A unit's verdict: pass, or FAIL and why.
struct UnitVerdict
{
    bool passed = false;
    // "no answer", "not written", "written, not read back", or what it holds differently
    // ("inertia 2 (sent 3)"); empty for a pass.
    std::string reason;
    // Read back, but holding other values than sent.
    bool kept = false;
};

// The proof of a commissioning: who, when and where, the configuration asked for, and per unit
// what it held before and what it read back after.
struct CommissioningRecord
{
    std::chrono::system_clock::time_point time;
    std::string program;
    std::string station;
    std::string port;
    std::string device;
    std::string operatorName;
    ConfigurationRegisters requested{};
    std::vector<UnitCommissioning> units;

    // A unit passes when what it read back after is what was asked for.
    UnitVerdict verdict(const UnitCommissioning& unit) const;
    bool allPassed() const;
    // One line for the end of the console output and the top of the record:
    // "38 of 40 units pass; unit 7 kept inertia 2 (sent 3); unit 25 did not answer".
    std::string summary() const;
    // The units that failed, and those among them that did not answer.
    std::vector<unsigned int> failedUnits() const;
    std::vector<unsigned int> silentUnits() const;
};

} // namespace trelvocli
