// trelvo-cli never shows the password of a --db target, whatever libpq makes of the target.
#include "RunCli.h"
#include "SimulatedLine.h"

#include <gtest/gtest.h>

TEST(TrelvoCliDatabasePassword, NeverReachesStderr)
{
    SimulatedLine line(1);
    const char* const targets[] = {
        // libpq cannot read these, and says so quoting the whole URI or the password.
        "postgresql://u:SECRET@[::1/x",
        "postgresql://u:SECRET%zz@db/x",
        "postgresql://db/x?pass%77ord=SECRET%zz",
        // libpq reads these (with a percent-encoded key or password), but no server answers:
        // poll names the target.
        "postgresql://db/x?pass%77ord=SECRET&host=/nonexistent",
        "postgresql://u:%53ECRET@/x?host=/nonexistent",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const ChildRun history = runCli({"history", "--db", target});
        EXPECT_EQ(history.exitCode, 1);
        EXPECT_NE(history.err.find("cannot connect to the PostgreSQL server"), std::string::npos)
            << history.err;
        EXPECT_EQ(history.err.find("ECRET"), std::string::npos) << history.err;

        const ChildRun poll = runCli({"poll", "--port", line.device(), "--db", target});
        EXPECT_EQ(poll.exitCode, 5);
        EXPECT_NE(poll.err.find("cannot keep readings in "), std::string::npos) << poll.err;
        EXPECT_EQ(poll.err.find("ECRET"), std::string::npos) << poll.err;
        EXPECT_EQ(poll.out, "");
    }
}
