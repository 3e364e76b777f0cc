#pragma once

#include <OvixSim/DeviceModel.h>
#include <cstdint>
#include <string>
#include <vector>

namespace ovixsim {

// One option or fault as --help and the manual page show it. A value that starts with '[' or
// '=' belongs to the name ("garbage[=N]"); help may hold line breaks.
struct OptionText
{
    std::string name;
    std::string value;
    std::string help;
};

// The command line of ovix-sim.
class SimulatorOptions
{
public:
    // False with a reason in error when the command line is not understood.
    bool parse(int argc, const char* const argv[], std::string& error);
    static std::string usage();
    // What usage() lists, for the manual page too.
    static std::vector<OptionText> optionTexts();
    static std::vector<OptionText> faultTexts();

    static constexpr unsigned int defaultUnits = 3;
    unsigned int units = defaultUnits;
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
