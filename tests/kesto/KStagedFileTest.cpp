/*
 * Tests a staged file. open names the target and says whether an existing file may be replaced,
 * and it creates a staging file in the same folder straight away. commit writes the content and
 * puts the file at the path, or refuses if the path is taken and replacing was not allowed. A
 * refusal message names the path and the --force option. A staged file destroyed without commit
 * leaves nothing behind, and every case must end with exactly one file in the folder.
 */
#include <TemporaryFolder.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KStagedFile.h>
#include <optional>
#include <sstream>

using kesto::KStagedFile;

namespace {

// Returns nullopt when the file cannot be opened, so a missing file differs from an empty one.
std::optional<std::string> textOf(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement, before the test
    // reads the path.
    std::ofstream(path, std::ios::binary) << text;
}

// Only the named files are in the folder: no staging file is left behind.
std::size_t filesIn(const TemporaryFolder& folder)
{
    // Every directory entry counts, including a staging file that was left behind.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++count;
    return count;
}

} // namespace

// What is at the path after open, a file made there meanwhile, and commit; whether each step
// succeeds; and what the folder holds at the end.
TEST(KStagedFile, PutsTheFileInPlaceWholeOrLeavesThePathAsItWas)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> before; // at the path before open
        bool replace;
        std::optional<std::string> between; // made at the path between open and commit
        bool opens;
        bool commits;
        std::string after;
    };
    // In "a file made meanwhile is kept", open succeeds because the path is free at that moment,
    // and commit then refuses because the path has been taken since.
    const Case cases[] = {
        {"a new file", std::nullopt, false, std::nullopt, true, true, "record"},
        {"an existing file is kept", std::string("old"), false, std::nullopt, false, false, "old"},
        {"an existing file replaced", std::string("old"), true, std::nullopt, true, true, "record"},
        {"a file made meanwhile is kept", std::nullopt, false, std::string("theirs"), true, false,
         "theirs"},
        {"a file made meanwhile replaced", std::nullopt, true, std::string("theirs"), true, true,
         "record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string path = folder.file("record.csv");
        if (c.before)
            writeText(path, *c.before);
        KStagedFile file;
        std::string error;
        // ASSERT stops the loop if open's result is unexpected, so commit is never tried from a
        // wrong state.
        ASSERT_EQ(file.open(path, c.replace, error), c.opens) << error;
        if (c.opens) {
            if (c.between)
                writeText(path, *c.between);
            EXPECT_EQ(file.commit("record", error), c.commits) << error;
        }
        // This covers both a refused open and a refused commit; error holds the last message
        // either way.
        if (!c.commits) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_NE(error.find("--force"), std::string::npos) << error;
        }
        EXPECT_EQ(textOf(path), c.after);
        // The one file is the target, so the staging file is gone after a commit and after a
        // refusal.
        EXPECT_EQ(filesIn(folder), 1u);
    }
}

TEST(KStagedFile, AFolderThatRefusesIsToldAtOpenAndWorkAbandonedLeavesNothing)
{
    TemporaryFolder folder;
    std::string error;
    {
        KStagedFile file;
        // A missing parent folder is refused at open even when replacing is allowed, before any
        // work is done.
        EXPECT_FALSE(file.open(folder.file("missing/record.csv"), true, error));
        EXPECT_NE(error.find("missing/record.csv"), std::string::npos) << error;
    }
    {
        KStagedFile file;
        ASSERT_TRUE(file.open(folder.file("record.csv"), false, error)) << error;
        EXPECT_EQ(filesIn(folder), 1u) << "the staging file is made at once";
    }
    // The staged file is destroyed at the end of the block above without commit, which removes the
    // staging file.
    EXPECT_EQ(filesIn(folder), 0u) << "an abandoned staging file is removed";
}
