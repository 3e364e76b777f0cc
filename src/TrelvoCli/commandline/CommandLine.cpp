/*
 * Parses a command line into a catalog command and a map from each option name to the values given
 * for it, keeping the message of the first usage error in error_. parse looks up the command (or a
 * help request), hands every later word to takeOption, which may also consume the next word as a
 * value, and then checks for help, required options and conflicting pairs. integer and seconds are
 * called after parse to check an option's stored text, and they report through the same error_.
 * Without the option, value() is empty, so both of them fail; callers check has() first.
 */
#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commandline/NearestWord.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace trelvocli {

// Every command name is offered to NearestWord; when no name is close enough, the message carries
// no suggestion.
std::string CommandLine::unknownCommand(const std::string& name)
{
    std::vector<std::string> names;
    for (const CommandInfo& info : CommandCatalog::commands())
        names.push_back(info.name);
    const std::optional<std::string> meant = NearestWord::among(name, names);
    return "unknown command '" + name + "'" + (meant ? "; did you mean '" + *meant + "'?" : "");
}

// Returning false lets callers write "return fail(...)"; parse stops at its first failure, so
// error_ holds that one message.
bool CommandLine::fail(const std::string& message)
{
    error_ = message;
    return false;
}

bool CommandLine::parse(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return fail("no command given");
    const std::string& first = arguments.front();
    // The help words count only in first place. "help configure" sets command_ to that command,
    // plain "help" leaves it null, and three or more words fail.
    if (first == "--help" || first == "-h" || first == "help") {
        helpRequested_ = true;
        if (arguments.size() > 2)
            return fail("help takes at most one command name");
        if (arguments.size() == 2) {
            command_ = CommandCatalog::command(arguments[1]);
            if (command_ == nullptr)
                return fail(unknownCommand(arguments[1]));
        }
        return true;
    }
    command_ = CommandCatalog::command(first);
    if (command_ == nullptr)
        return fail(unknownCommand(first));

    // takeOption advances index itself when an option takes the following word as its value.
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        if (!takeOption(arguments, index))
            return false;
    }
    // A --help after the command succeeds before the required and conflict checks, so "configure
    // --help" needs none of configure's required options.
    helpRequested_ = has("help");
    if (helpRequested_)
        return true;
    for (const std::string& required : command_->required) {
        if (!has(required))
            return fail(command_->name + " needs --" + required);
    }
    if (has("passes") && has("duration"))
        return fail("give either --passes or --duration, not both");
    if (has("append") && has("force"))
        return fail("give either --append or --force, not both");
    return true;
}

bool CommandLine::takeOption(const std::vector<std::string>& arguments, std::size_t& index)
{
    // The word is copied because "-h" is rewritten to "--help" and then goes through the same
    // checks as any option; "--", "-x" and bare words are rejected.
    std::string word = arguments[index];
    if (word == "-h")
        word = "--help";
    if (word.size() < 3 || word.compare(0, 2, "--") != 0)
        return fail("unexpected argument '" + word + "'");
    std::string name = word.substr(2);
    std::optional<std::string> inlineValue;
    // The split is at the first '=', so "--db=a=b" gives name "db" and value "a=b"; "--db=" gives
    // an empty value, which is rejected below.
    if (const auto equals = name.find('='); equals != std::string::npos) {
        inlineValue = name.substr(equals + 1);
        name.erase(equals);
    }
    const auto& allowed = command_->options;
    const OptionInfo* info = CommandCatalog::option(name);
    // A name unknown to the catalog gets a suggestion drawn only from this command's options; a
    // known option that this command does not take gets its own message instead.
    if (info == nullptr) {
        const std::optional<std::string> meant = NearestWord::among(name, allowed);
        return fail("unknown option --" + name + (meant ? "; did you mean --" + *meant + "?" : ""));
    }
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end())
        return fail(command_->name + " has no option --" + name);
    const auto& repeatable = command_->repeatable;
    // has(name) is already true after the first occurrence, so a second one fails unless the
    // command lists the option as repeatable.
    if (has(name) && std::find(repeatable.begin(), repeatable.end(), name) == repeatable.end())
        return fail("--" + name + " given twice");
    if (info->valueName.empty()) {
        if (inlineValue)
            return fail("--" + name + " takes no value");
        // A switch is stored as one empty string, so has() sees it and value() returns "".
        values_[name].emplace_back();
        return true;
    }
    // The next word is taken as it stands, so "--db --verbose" stores "--verbose" as the value of
    // --db.
    if (!inlineValue) {
        if (index + 1 >= arguments.size())
            return fail("--" + name + " needs a value (" + info->valueName + ")");
        inlineValue = arguments[++index];
    }
    if (inlineValue->empty())
        return fail("--" + name + " needs a value (" + info->valueName + ")");
    values_[name].push_back(*inlineValue);
    return true;
}

// Each vector in values_ gets an element when it is created, so front() always has one.
std::string CommandLine::value(const std::string& option) const
{
    const auto found = values_.find(option);
    return found == values_.end() ? std::string() : found->second.front();
}

std::vector<std::string> CommandLine::values(const std::string& option) const
{
    const auto found = values_.find(option);
    return found == values_.end() ? std::vector<std::string>() : found->second;
}

// Only digits are accepted, so "-5", "+5" and "1e3" fail even when they fall within the range.
// errno is cleared first, so an ERANGE seen here comes from this strtoll, as with
// "99999999999999999999".
std::optional<long long> CommandLine::integer(const std::string& option, long long minimum,
                                              long long maximum)
{
    const std::string text = value(option);
    const bool digitsOnly =
        !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    const long long number = digitsOnly ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    if (!digitsOnly || errno == ERANGE || number < minimum || number > maximum) {
        fail("--" + option + " must be a whole number from " + std::to_string(minimum) + " to " +
             std::to_string(maximum) + ", not '" + text + "'");
        return std::nullopt;
    }
    return number;
}

std::optional<double> CommandLine::seconds(const std::string& option)
{
    // strtod reads forms such as "1.5" and "2e3". The whole text has to be consumed, so "5s"
    // fails, and isfinite turns away "inf" and "nan". The ceiling is 366 × 24 × 3600 = 31,622,400
    // seconds.
    const std::string text = value(option);
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    const bool whole = !text.empty() && end == text.c_str() + text.size();
    // A year of polling is plenty and keeps the deadline arithmetic far from overflow.
    if (!whole || !std::isfinite(number) || number <= 0 || number > 366.0 * 24 * 3600) {
        fail("--" + option + " must be a positive number of seconds, not '" + text + "'");
        return std::nullopt;
    }
    return number;
}

} // namespace trelvocli
