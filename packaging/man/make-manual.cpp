// Writes the manual page of trelvo-cli or ovix-sim from its template and the program's own
// tables of commands, options, faults and exit codes, the ones --help prints.
//   make-manual trelvo-cli|ovix-sim TEMPLATE OUTPUT
#include "ManualPage.h"

#include <OvixSim/SimulatorOptions.h>
#include <TrelvoCli/commandline/CommandCatalog.h>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

using trelvocli::CommandCatalog;

// With no value name, the term is the bold name. Otherwise the name is bold and the value is
// italic, quoted with a leading space to part them: "--port" with "PATH" gives .BI \-\-port "
// PATH".
std::string optionTerm(const std::string& name, const std::string& value)
{
    const std::string escapedName = ManualPage::escaped(name);
    return value.empty() ? ".B " + escapedName
                         : ".BI " + escapedName + " \" " + ManualPage::escaped(value) + "\"";
}

// Help texts wrap for a terminal; the manual page fills its own lines.
std::string unwrapped(std::string text)
{
    // Each newline becomes one space; nothing else in the text changes.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::map<std::string, std::string> trelvoCliSections()
{
    std::string commands;
    for (const auto& command : CommandCatalog::commands())
        commands += ManualPage::entry(".B " + command.name, unwrapped(command.description));
    std::string options;
    // For each option, every command is checked to see whether it takes the option. A command that
    // does is added to the list of takers, along with any help it has of its own for that option.
    for (const auto& option : CommandCatalog::options()) {
        std::string takers;
        std::string own;
        for (const auto& command : CommandCatalog::commands()) {
            if (std::find(command.options.begin(), command.options.end(), option.name) ==
                command.options.end())
                continue;
            // Takers are separated by commas, in the catalog's order of commands.
            takers += (takers.empty() ? "" : ", ") + command.name;
            for (const auto& [name, text] : command.ownHelp)
                if (name == option.name)
                    own += "\n" + command.name + ": " + unwrapped(text) + ".";
        }
        options += ManualPage::entry(optionTerm("--" + option.name, option.valueName),
                                     unwrapped(option.help) + ".\nCommands: " + takers + "." + own);
    }
    std::string exitCodes;
    for (const auto& info : CommandCatalog::exitCodes())
        exitCodes += ManualPage::entry(".B " + std::to_string(info.code), unwrapped(info.meaning));
    // These keys must match the template's @COMMANDS@, @OPTIONS@ and @EXIT_STATUS@ lines, or fill
    // fails.
    return {{"COMMANDS", commands}, {"OPTIONS", options}, {"EXIT_STATUS", exitCodes}};
}

std::map<std::string, std::string> ovixSimSections()
{
    using ovixsim::SimulatorOptions;
    std::string options;
    for (const auto& option : SimulatorOptions::optionTexts()) {
        options += ManualPage::entry(optionTerm(option.name, option.value), unwrapped(option.help));
        // Only --fault is followed by the list of faults, indented between .RS and .RE.
        if (option.name != "--fault")
            continue;
        options += ".RS\n";
        for (const auto& fault : SimulatorOptions::faultTexts())
            options += ManualPage::entry(".B " + ManualPage::escaped(fault.name + fault.value),
                                         fault.help);
        options += ".RE\n";
    }
    return {{"OPTIONS", options}};
}

} // namespace

int main(int argc, char** argv)
{
    // argv[1] is read only when the count is right; any other count gives an empty name, which
    // leads to the usage message.
    const std::string program = argc == 4 ? argv[1] : "";
    if (program != "trelvo-cli" && program != "ovix-sim") {
        std::cerr << "usage: make-manual trelvo-cli|ovix-sim TEMPLATE OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[2]);
    std::ostringstream templateText;
    // An unreadable template leaves in failed and the text empty; fill still runs, and the check
    // below reports the failure.
    templateText << in.rdbuf();
    std::string error;
    const std::string page =
        ManualPage::fill(templateText.str(),
                         program == "trelvo-cli" ? trelvoCliSections() : ovixSimSections(), error);
    // When fill left no reason, the empty page or failed stream is reported as "unreadable".
    if (!in || page.empty()) {
        std::cerr << "make-manual: " << argv[2] << ": " << (error.empty() ? "unreadable" : error)
                  << '\n';
        return 1;
    }
    // The output file is opened only after the page has been built, so a failure above leaves an
    // existing file untouched.
    std::ofstream out(argv[3], std::ios::trunc);
    out << page;
    out.close();
    // Closing first means a failed final write shows in out's state.
    return out ? 0 : 1;
}
