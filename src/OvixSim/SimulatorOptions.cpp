/*
 * Parses the simulator's command line into its option fields and a Faults set, and builds the help
 * text from the option and fault tables. parse() first splits "--name=value" words. It then walks
 * the words, taking a value after the options that need one and every fault word after --fault,
 * and hands each fault word to parseFault(). usage() lays out each table entry in aligned columns
 * and lists the faults under --fault. Parsing stops at the first error with error set, and the
 * settings made before it stay applied.
 */
#include <OvixSim/SimulatorOptions.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <kesto/KSystemUtil.h>
#include <vector>

namespace ovixsim {

namespace {

constexpr std::size_t defaultGarbageBytes = 5;
constexpr double defaultDropShare = 0.25;
constexpr unsigned int defaultStubbornUnit = 1;
constexpr double defaultVanishSeconds = 10;
constexpr unsigned long defaultSlowMs = 300;

// Whole decimal text within [low, high]; nothing else is accepted.
bool parseWhole(const std::string& text, unsigned long low, unsigned long high,
                unsigned long& value)
{
    // The digit check shuts out signs, spaces and empty text, which strtoul would otherwise accept
    // or read as 0; values too large for unsigned long set ERANGE.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    value = std::strtoul(text.c_str(), nullptr, 10);
    // "0" with low 1 fails; "300" within 1..60000 gives 300.
    return errno == 0 && value >= low && value <= high;
}

bool parseDecimal(const std::string& text, double low, double high, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be consumed and the result finite: "0.5" passes, while "0.5x", "inf" and
    // "nan" fail. Even on failure, value may already have been overwritten.
    return errno == 0 && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

} // namespace

// Help texts may hold "\n"; usage() indents what follows so it lines up. The --com text shows the
// folder as machineDataDirectory() returns it at the time of the call.
std::vector<OptionText> SimulatorOptions::optionTexts()
{
    return {
        {"--units", "N",
         "units on the line, addresses 1..N (1-" + std::to_string(DeviceModel::maxUnits) +
             ", default " + std::to_string(defaultUnits) + ")"},
        {"--com", "N",
         "also make the port alias comN in the data folder\n(" +
             kesto::KSystemUtil::machineDataDirectory() +
             ", or $TRELVO_DATA_DIR), so that port\nnumber N reaches the simulator; the alias is "
             "removed on exit"},
        {"--seed", "S", "seed of the sensor signals and of the faults (default 1)"},
        {"--no-pacing", "", "answer at once instead of at the speed of a 19200-baud line"},
        {"--fault", "NAME...", "misbehave on purpose; names may be repeated or comma-separated:"},
        {"--version", "", "print the version"},
        {"--help", "", "show this text"},
    };
}

std::vector<OptionText> SimulatorOptions::faultTexts()
{
    return {
        {"silent", "", "no unit answers"},
        {"zero-lead", "", "answers carry the lead byte 00"},
        {"split", "", "answers arrive in two halves"},
        {"garbage", "[=N]",
         "N junk bytes before every answer (default " + std::to_string(defaultGarbageBytes) + ")"},
        {"invalid-hex", "", "answers hold non-hex characters in the value"},
        {"bad-check", "", "answers carry a wrong check byte"},
        {"drop", "[=SHARE]", "leave out a share of answers (0..1, default 0.25)"},
        {"stubborn", "[=ADDR]",
         "unit ADDR keeps its values on writes (default " + std::to_string(defaultStubbornUnit) +
             ")"},
        {"dead", "=ADDR", "unit ADDR never answers"},
        {"late", "", "every answer is the one due to the request before"},
        {"slow", "[=MS]",
         "each answer starts up to MS ms late, with pacing (default " +
             std::to_string(defaultSlowMs) + ")"},
        {"vanish", "[=SECS]", "the device disappears after SECS seconds (default 10)"},
    };
}

std::string SimulatorOptions::usage()
{
    // Continuation lines of a help text stand under its first line.
    const auto entry = [](const std::string& indent, std::size_t width, const OptionText& text) {
        // A value starting with '[' or '=' joins the name directly, as in "garbage[=N]"; any other
        // value follows a space, as in "--units N".
        std::string term =
            text.name + (text.value.empty() || text.value[0] == '[' || text.value[0] == '='
                             ? text.value
                             : " " + text.value);
        // Pads to the column width but always leaves at least one space, so a term of width or
        // more characters still stands apart from its help.
        term.resize(std::max(width, term.size() + 1), ' ');
        std::string help = text.help;
        // Each continuation line gets the indent plus the term width in spaces: 2 + 16 = 18 for
        // options and 20 + 17 = 37 for faults. Searching from at + 1 skips the inserted spaces.
        for (std::size_t at = help.find('\n'); at != std::string::npos;
             at = help.find('\n', at + 1))
            help.insert(at + 1, std::string(indent.size() + term.size(), ' '));
        return indent + term + help + "\n";
    };
    std::string text =
        "Usage: ovix-sim [--units N] [--com N] [--seed S] [--no-pacing] [--fault NAME...]\n"
        "\n"
        "Simulates a line of Ovix receiver units on a pseudo-terminal. Prints the device\n"
        "path on one line, then answers requests until interrupted (Ctrl+C) or terminated.\n"
        "\n";
    for (const OptionText& option : optionTexts()) {
        text += entry("  ", 16, option);
        // The faults are listed directly below the --fault entry.
        if (option.name == "--fault")
            for (const OptionText& fault : faultTexts())
                text += entry("                    ", 17, fault);
    }
    return text;
}

bool SimulatorOptions::parse(int argumentCount, const char* const arguments[], std::string& error)
{
    // "--name=value" is taken as "--name value".
    std::vector<std::string> words;
    for (int i = 1; i < argumentCount; ++i) {
        const std::string word = arguments[i];
        const std::size_t equals = word.find('=');
        // Only words starting with "--" are split, at the first '='; options that take no value
        // are refused here rather than left with a stray word.
        if (word.rfind("--", 0) == 0 && equals != std::string::npos) {
            const std::string name = word.substr(0, equals);
            if (name == "--help" || name == "--no-pacing" || name == "--version") {
                error = name + " takes no value";
                return false;
            }
            words.push_back(name);
            words.push_back(word.substr(equals + 1));
        } else {
            words.push_back(word);
        }
    }
    // argv[0] is a placeholder, so indices run as in a program's own argc and argv; the pointers
    // stay valid because words is not changed afterwards.
    const int argc = static_cast<int>(words.size()) + 1;
    std::vector<const char*> argv = {""};
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Values are taken with ++i. A following option word taken as a number fails, because it
        // holds non-digits: "--units --seed" reports the --units error.
        const bool hasValue = i + 1 < argc;
        unsigned long number = 0;
        if (option == "--help" || option == "-h") {
            help = true;
        } else if (option == "--version") {
            version = true;
        } else if (option == "--no-pacing") {
            pacing = false;
        } else if (option == "--units") {
            if (!hasValue || !parseWhole(argv[++i], 1, DeviceModel::maxUnits, number)) {
                error = "--units needs a number from 1 to 255";
                return false;
            }
            units = static_cast<unsigned int>(number);
        } else if (option == "--com") {
            if (!hasValue || !parseWhole(argv[++i], 1, 9999, number)) {
                error = "--com needs a port number from 1 to 9999";
                return false;
            }
            com = static_cast<unsigned int>(number);
        } else if (option == "--seed") {
            if (!hasValue || !parseWhole(argv[++i], 0, UINT32_MAX, number)) {
                error = "--seed needs a number from 0 to 4294967295";
                return false;
            }
            seed = static_cast<std::uint32_t>(number);
        } else if (option == "--fault") {
            if (!hasValue) {
                error = "--fault needs a name";
                return false;
            }
            // Every following word up to the next option names a fault.
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) {
                std::string list = argv[++i];
                // Each comma ends one name, and the text after the last comma is parsed below, so
                // "a,," yields an empty name that is rejected.
                for (std::size_t comma; (comma = list.find(',')) != std::string::npos;
                     list.erase(0, comma + 1)) {
                    if (!parseFault(list.substr(0, comma), error))
                        return false;
                }
                if (!parseFault(list, error))
                    return false;
            }
        } else {
            error = "unknown option '" + option + "'";
            return false;
        }
    }
    return true;
}

// A later setting of the same fault replaces an earlier one. Faults without values refuse any "=".
// Value faults check their ranges: garbage 1..4096 bytes, slow 1..60000 ms, addresses 1..255 and
// vanish 0.001..86400 seconds.
bool SimulatorOptions::parseFault(const std::string& fault, std::string& error)
{
    const std::size_t equals = fault.find('=');
    const std::string name = fault.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? fault.substr(equals + 1) : std::string();
    unsigned long number = 0;
    bool ok = true;
    if (name == "silent" && !hasValue) {
        faults.silent = true;
    } else if (name == "zero-lead" && !hasValue) {
        faults.zeroLeadByte = true;
    } else if (name == "split" && !hasValue) {
        faults.splitDelivery = true;
    } else if (name == "invalid-hex" && !hasValue) {
        faults.invalidHex = true;
    } else if (name == "bad-check" && !hasValue) {
        faults.badCheck = true;
    } else if (name == "garbage") {
        ok = !hasValue || parseWhole(value, 1, 4096, number);
        // number is read only when a value was given, so a bare "garbage" means the default of 5.
        faults.garbageBytes = hasValue ? number : defaultGarbageBytes;
    } else if (name == "drop") {
        // The default is set first so a bare "drop" keeps it; parseDecimal replaces it only when a
        // value follows.
        faults.dropShare = defaultDropShare;
        ok = !hasValue || parseDecimal(value, 0, 1, faults.dropShare);
    } else if (name == "stubborn") {
        ok = !hasValue || parseWhole(value, 1, DeviceModel::maxUnits, number);
        faults.stubbornUnit = hasValue ? static_cast<unsigned int>(number) : defaultStubbornUnit;
    } else if (name == "dead") {
        // dead has no default, so a bare "dead" is an error.
        ok = hasValue && parseWhole(value, 1, DeviceModel::maxUnits, number);
        faults.deadUnit = static_cast<unsigned int>(number);
    } else if (name == "late" && !hasValue) {
        faults.lateByOne = true;
    } else if (name == "slow") {
        ok = !hasValue || parseWhole(value, 1, 60'000, number);
        faults.slowMs = static_cast<unsigned int>(hasValue ? number : defaultSlowMs);
    } else if (name == "vanish") {
        // Follows the same pattern as drop, for the vanish delay in seconds.
        vanishAfterSeconds = defaultVanishSeconds;
        ok = !hasValue || parseDecimal(value, 0.001, 86400, vanishAfterSeconds);
    } else {
        ok = false;
    }
    // The message quotes the whole fault word, value included.
    if (!ok)
        error = "unknown fault or bad value '" + fault + "' (see --help)";
    return ok;
}

} // namespace ovixsim
