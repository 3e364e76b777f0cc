#pragma once

#include <string>
#include <utility>
#include <vector>

namespace trelvocli {

struct OptionInfo
{
    std::string name;      // without the leading "--"
    std::string valueName; // empty for a switch
    std::string help;
};

struct CommandInfo
{
    std::string name;
    std::string summary;
    std::string description;
    std::vector<std::string> options;  // names of the options the command takes
    std::vector<std::string> required; // those that must be given
    // Help texts that differ for this command from the option's usual one.
    std::vector<std::pair<std::string, std::string>> ownHelp = {};
    // Options that may be given more than once.
    std::vector<std::string> repeatable = {};
};

struct ExitCodeInfo
{
    int code;
    std::string meaning; // may hold line breaks
};

// The program's commands, options and exit codes: what the parser accepts, what --help prints
// and what the manual page lists.
class CommandCatalog
{
public:
    static const std::vector<CommandInfo>& commands();
    static const CommandInfo* command(const std::string& name);
    static const OptionInfo* option(const std::string& name);
    static const std::vector<OptionInfo>& options();
    static const std::vector<ExitCodeInfo>& exitCodes();

    static std::string programHelp();
    static std::string commandHelp(const CommandInfo& command);
    static std::string usageLine(const CommandInfo& command);
};

} // namespace trelvocli
