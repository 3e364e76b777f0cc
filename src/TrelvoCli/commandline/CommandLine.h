#pragma once

#include <TrelvoCli/commandline/CommandCatalog.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvocli {

// The parsed arguments: a command, then "--name value", "--name=value" or "--switch" options.
// Anything the command does not take, a missing value or a repeated option is a usage error.
class CommandLine
{
public:
    // False on a usage error; error() then says what was wrong.
    bool parse(const std::vector<std::string>& arguments);

    // Null for "--help" / "help" without a command.
    const CommandInfo* command() const { return command_; }
    bool helpRequested() const { return helpRequested_; }
    bool has(const std::string& option) const { return values_.count(option) > 0; }
    // The value of an option; of one given several times, the first.
    std::string value(const std::string& option) const;
    // The value of an option, or fallback when it is not given.
    std::string valueOr(const std::string& option, const std::string& fallback) const
    {
        return has(option) ? value(option) : fallback;
    }
    // Every value of an option, in the order given.
    std::vector<std::string> values(const std::string& option) const;
    const std::string& error() const { return error_; }

    // A whole number in [minimum, maximum]; empty with error() set otherwise.
    std::optional<long long> integer(const std::string& option, long long minimum,
                                     long long maximum);
    // A positive, finite number of seconds.
    std::optional<double> seconds(const std::string& option);

private:
    bool fail(const std::string& message);
    // The message for a command that does not exist, with the one probably meant.
    static std::string unknownCommand(const std::string& name);
    bool takeOption(const std::vector<std::string>& arguments, std::size_t& index);

    const CommandInfo* command_ = nullptr;
    bool helpRequested_ = false;
    std::map<std::string, std::vector<std::string>> values_;
    std::string error_;
};

} // namespace trelvocli
