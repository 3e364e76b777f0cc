#pragma once

#include <OvixSim/DeviceModel.h>
#include <cstdint>
#include <string>

namespace ovixsim {

// The command line of ovix-sim.
class SimulatorOptions
{
public:
    // False with a reason in error when the command line is not understood.
    bool parse(int argc, const char* const argv[], std::string& error);
    static std::string usage();

    unsigned int units = 3;
    unsigned int com = 0; // 0: no port alias
    std::uint32_t seed = 1;
    bool pacing = true;
    Faults faults;
    double vanishAfterSeconds = 0; // 0: the device stays
    bool help = false;
    bool version = false;

private:
    bool parseFault(const std::string& fault, std::string& error);
};

} // namespace ovixsim
