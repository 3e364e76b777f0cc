// The manual pages say what the programs' --help says: every command, option, fault and exit
// code, with the same ranges and defaults.
#include <OvixSim/SimulatorOptions.h>
#include <TrelvoCli/commandline/CommandCatalog.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <regex>
#include <set>

using trelvocli::CommandCatalog;

namespace {

// A section of a generated page as a reader sees it: its tagged paragraphs by term, roff
// escapes undone and lines joined.
std::map<std::string, std::string> paragraphs(const std::string& page, const std::string& section)
{
    // Reads the whole page from TRELVO_MANUAL_DIR; a missing file gives empty text, so every
    // section comes back as an empty map and the checks below fail rather than throw.
    std::ifstream in(std::string(TRELVO_MANUAL_DIR) + "/" + page);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each pair is applied to the whole text in turn, the search starting over after every
    // replacement, so "\-\-port" ends up as "--port" before any section or term is looked for.
    for (const auto& [escape, plain] :
         {std::pair<const char*, const char*>{"\\-", "-"}, {"\\e", "\\"}, {"\\&", ""}})
        for (std::size_t at; (at = text.find(escape)) != std::string::npos;)
            text.replace(at, std::string(escape).size(), plain);
    // A section runs from its own ".SH" heading to the next heading, or to the end of the page
    // when none follows; a heading that is not there gives an empty stream.
    const std::size_t start = text.find(".SH " + section + "\n");
    const std::size_t end = text.find("\n.SH ", start + 1);
    std::istringstream lines(start == std::string::npos ? "" : text.substr(start, end - start));
    std::map<std::string, std::string> found;
    std::string* current = nullptr;
    bool termNext = false;
    // A term is the first word after ".B" or ".BI"; a quoted argument after it, as in `.BI --port
    // " number"`, is allowed but not kept, so that paragraph is keyed by "--port".
    const std::regex term(R"re(^\.BI? ([^ ]+)(?: " ?([^"]*)")?$)re");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        // ".TP", with or without an indent argument, marks the next line as a term.
        if (line == ".TP" || line.rfind(".TP ", 0) == 0) {
            termNext = true;
        } else if (termNext && std::regex_match(line, match, term)) {
            // A term seen twice adds to the same entry, so each term counts at most once below;
            // lines up to the next term are joined onto it with spaces, and other roff requests
            // are skipped without ending it.
            current = &found[match[1]];
            termNext = false;
        } else if (current != nullptr && line.rfind(".", 0) != 0) {
            *current += line + " ";
        }
    }
    return found;
}

// Every "(...)" of a help text: ranges and defaults.
std::vector<std::string> parenthesized(const std::string& help)
{
    // Newlines become spaces so that a parenthesis wrapped across lines of the help still matches
    // as one part.
    std::string text = help;
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::vector<std::string> parts;
    // Only innermost parentheses that hold a digit qualify: "(1 to 247)" or "(default 5)" does,
    // "(optional)" does not.
    const std::regex inner(R"(\([^()]*\d[^()]*\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), inner);
         it != std::sregex_iterator(); ++it)
        parts.push_back(it->str());
    return parts;
}

} // namespace

TEST(ManualPage, TrelvoCliListsEveryCommandOptionAndExitCodeWithTheRangesOfItsHelp)
{
    // Every catalog command must have exactly one paragraph in COMMANDS.
    const auto commands = paragraphs("trelvo-cli.1", "COMMANDS");
    for (const auto& command : CommandCatalog::commands())
        EXPECT_EQ(commands.count(command.name), 1u) << command.name;
    // Together with the counts above, equal sizes catch a term on the page that the catalog does
    // not have.
    EXPECT_EQ(commands.size(), CommandCatalog::commands().size());

    const auto options = paragraphs("trelvo-cli.1", "OPTIONS");
    std::set<std::string> listed;
    for (const auto& [name, text] : options)
        listed.insert(name);
    // --version is expected on the page although CommandCatalog::options() does not list it.
    std::set<std::string> accepted = {"--version"};
    for (const auto& option : CommandCatalog::options())
        accepted.insert("--" + option.name);
    EXPECT_EQ(listed, accepted);
    // The ranges and defaults --help gives, for every command that takes the option.
    for (const auto& command : CommandCatalog::commands()) {
        for (const std::string& name : command.options) {
            // A command's own help for the option replaces the shared help; if several ownHelp
            // entries match, the last wins.
            std::string help = CommandCatalog::option(name)->help;
            for (const auto& [own, text] : command.ownHelp)
                if (own == name)
                    help = text;
            const auto found = options.find("--" + name);
            ASSERT_NE(found, options.end()) << name;
            // Each range or default of that help must appear verbatim in the unescaped, joined
            // paragraph.
            std::string page = found->second;
            for (const std::string& part : parenthesized(help))
                EXPECT_NE(page.find(part), std::string::npos)
                    << command.name << " --" << name << ": " << part << " not in: " << page;
        }
    }

    // Exit codes are terms written as numbers, so code 2 is looked up as "2".
    const auto exitCodes = paragraphs("trelvo-cli.1", "EXIT STATUS");
    for (const auto& info : CommandCatalog::exitCodes())
        EXPECT_EQ(exitCodes.count(std::to_string(info.code)), 1u) << info.code;
}

TEST(ManualPage, OvixSimListsEveryOptionAndFaultWithTheRangesOfItsHelp)
{
    using ovixsim::SimulatorOptions;
    const auto listed = paragraphs("ovix-sim.1", "OPTIONS");
    std::vector<ovixsim::OptionText> expected = SimulatorOptions::optionTexts();
    for (ovixsim::OptionText fault : SimulatorOptions::faultTexts()) {
        // A fault is listed as one term, its name with its value appended.
        fault.name += fault.value;
        expected.push_back(fault);
    }
    EXPECT_EQ(listed.size(), expected.size());
    for (const ovixsim::OptionText& entry : expected) {
        const auto found = listed.find(entry.name);
        ASSERT_NE(found, listed.end()) << entry.name;
        for (const std::string& part : parenthesized(entry.help))
            EXPECT_NE(found->second.find(part), std::string::npos)
                << entry.name << ": " << part << " not in: " << found->second;
        // Each name must also appear in usage(), so the page and --help name the same entries.
        EXPECT_NE(SimulatorOptions::usage().find(entry.name), std::string::npos) << entry.name;
    }
}
