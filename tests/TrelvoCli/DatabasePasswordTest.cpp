// trelvo-cli never shows the password of a --db target, whatever libpq makes of the target.
#include "RunCli.h"
#include "SimulatedLine.h"

#include <SilentServer.h>
#include <TemporaryFolder.h>
#include <chrono>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

TEST(TrelvoCliDatabasePassword, NeverReachesStderr)
{
    SimulatedLine line(1);
    struct Case
    {
        const char* target;
        // A target that can never work stops poll; one that may come (a server away) lets it
        // poll, its readings waiting in the spool.
        bool malformed;
    };
    const Case cases[] = {
        // libpq cannot read these, and says so quoting the whole URI or the password.
        {"postgresql://u:SECRET@[::1/x", true},
        {"postgresql://u:SECRET%zz@db/x", true},
        {"postgresql://db/x?pass%77ord=SECRET%zz", true},
        {"host=/nonexistent password=SECRET passwrd=SECRET", true},
        // libpq would read pieces of the password as host, port and database.
        {"postgresql://plant:ab12/SECRET@db.example:5432/plant", true},
        // libpq reads these (with a percent-encoded key or password), but no server answers:
        // poll names the target.
        {"postgresql://db/x?pass%77ord=SECRET&host=/nonexistent", false},
        {"postgresql://u:%53ECRET@/x?host=/nonexistent", false},
        {"host=/nonexistent user=plant password=SECRET dbname=plant", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const ChildRun history = runCli({"history", "--db", c.target});
        EXPECT_EQ(history.exitCode, 1);
        EXPECT_NE(history.err.find("cannot connect to the PostgreSQL server"), std::string::npos)
            << history.err;
        EXPECT_EQ(history.err.find("ECRET"), std::string::npos) << history.err;

        const ChildRun poll =
            runCli({"poll", "--port", line.device(), "--passes", "1", "--db", c.target});
        EXPECT_EQ(poll.exitCode, c.malformed ? 5 : 0) << poll.err;
        EXPECT_NE(poll.err.find(c.malformed ? "cannot keep readings in " : " have not reached "),
                  std::string::npos)
            << poll.err;
        EXPECT_EQ(poll.err.find("ECRET"), std::string::npos) << poll.err;
        if (c.malformed) {
            EXPECT_EQ(poll.out, "");
        }
    }
}

// Others find no password in trelvo-cli's argument list (ps, /proc/PID/cmdline) once it has read
// it, in either form of --db: the program is looked at while it waits for a server that never
// answers.
TEST(TrelvoCliDatabasePassword, LeavesTheArgumentListOnceRead)
{
    TemporaryFolder folder;
    SilentServer silent(folder.path(), 5433);
    const std::string hidden(11, '*');
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://plant:SECRET%2Fab@/plant?port=5433&host=" + folder.path(),
         "postgresql://plant:" + hidden + "@/plant?port=5433&host=" + folder.path()},
        {"--db=host=" + folder.path() + " port=5433 user=plant password='SECRET ab'",
         "--db=host=" + folder.path() + " port=5433 user=plant password=" + hidden},
    };
    for (const auto& [argument, shown] : cases) {
        SCOPED_TRACE(argument);
        const bool separate = argument.rfind("--db=", 0) != 0;
        const std::vector<std::string> arguments =
            separate ? std::vector<std::string>{"history", "--db", argument}
                     : std::vector<std::string>{"history", argument};
        auto history = std::async(std::launch::async, [&arguments] { return runCli(arguments); });
        const pid_t client = silent.nextClient(std::chrono::seconds(30));
        ASSERT_NE(client, 0) << "trelvo-cli never reached the server";
        std::ifstream file("/proc/" + std::to_string(client) + "/cmdline");
        const std::string cmdline((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        std::string expected = std::string(TRELVO_CLI_PATH) + '\0' + "history" + '\0';
        expected += (separate ? "--db" + std::string(1, '\0') : "") + shown + '\0';
        EXPECT_EQ(cmdline, expected);
        const ChildRun run = history.get();
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err.find("SECRET"), std::string::npos) << run.err;
    }
}
