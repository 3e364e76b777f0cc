// The bash completion's table of options stays what the program accepts: every command, and
// for each exactly the options the catalog lists.
#include <TrelvoCli/commandline/CommandCatalog.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using trelvocli::CommandCatalog;

TEST(TrelvoCliCompletion, OffersEveryCommandExactlyTheOptionsItTakes)
{
    // The completion script's path comes in as a macro, so the test reads the file that gets
    // installed.
    std::ifstream in(TRELVO_COMPLETION_PATH);
    ASSERT_TRUE(in) << TRELVO_COMPLETION_PATH;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = text.find("_trelvo_cli_options=(");
    ASSERT_NE(start, std::string::npos);
    // The table runs from its opening to the first line that begins with ")", so entries after the
    // array are not read.
    const std::string table = text.substr(start, text.find("\n)", start) - start);

    std::map<std::string, std::set<std::string>> offered;
    // Each entry has the shape [command]="options separated by spaces"; group 1 is the command,
    // group 2 the option words.
    const std::regex entry(R"(\[([a-z-]+)\]="([^"]*)\")");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), entry);
         it != std::sregex_iterator(); ++it) {
        std::istringstream words((*it)[2].str());
        // A set of words, so the order and repetition of options in the script do not matter, only
        // which ones appear.
        offered[(*it)[1]] = {std::istream_iterator<std::string>(words),
                             std::istream_iterator<std::string>()};
    }
    std::map<std::string, std::set<std::string>> accepted;
    for (const auto& command : CommandCatalog::commands())
        for (const std::string& option : command.options)
            accepted[command.name].insert("--" + option);
    // Equal maps mean no command is missing on either side and no option is extra or absent for
    // any command.
    EXPECT_EQ(offered, accepted);
}
