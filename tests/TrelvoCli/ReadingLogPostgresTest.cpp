// The reading log on a PostgreSQL server that goes away for a while: readings wait in the
// spool and reach the server once it is back.
#include "../KestoDb/PostgresDatabase.h"
#include "../Trelvo/readings/ReadingSamples.h"
#include "Eventually.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/ReadingShipper.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace trelvo;

namespace {

// The cluster's server stopped, as in a restart, and started again when the scope ends.
class ServerOutage
{
public:
    ServerOutage() { EXPECT_EQ(cluster("halt"), 0); }
    ~ServerOutage() { resume(); }
    void resume()
    {
        if (!down_)
            return;
        down_ = false;
        EXPECT_EQ(cluster("resume"), 0);
    }

private:
    static int cluster(const std::string& action)
    {
        const std::string command = std::string("sh '") + std::getenv("TRELVO_PG_SCRIPT") + "' " +
                                    action + " '" + std::getenv("TRELVO_PG_FOLDER") + "'";
        return std::system(command.c_str());
    }
    bool down_ = true;
};

class ReadingLogPostgres : public PostgresDatabase
{
protected:
    // The test's own schema, as a URI of the kind an operator gives.
    static std::string target()
    {
        return std::string("postgresql://kesto@/postgres?host=") +
               std::getenv("KESTODB_PG_SOCKET") +
               "&port=54329&options=-csearch_path%3Dkestodb_test";
    }

    static std::vector<UnitReading> readBack()
    {
        ReadingDatabase database;
        std::string error;
        EXPECT_TRUE(database.open(target(), false, error)) << error;
        return database.read({}, error).value_or(std::vector<UnitReading>());
    }
};

} // namespace

TEST_F(ReadingLogPostgres, LosesNothingWhileTheServerRestarts)
{
    TemporaryFolder folder;
    std::string error;
    auto database = std::make_unique<ReadingDatabase>();
    ASSERT_TRUE(database->open(target(), true, error)) << error;
    auto spool = std::make_shared<ReadingSpool>();
    ASSERT_TRUE(spool->open(folder.file("spool.sqlite"), error)) << error;
    ReadingShipper::Settings settings;
    settings.interval = std::chrono::milliseconds(10);
    settings.firstRetry = std::chrono::milliseconds(50);
    ReadingShipper shipper(spool, std::move(database), target(), settings);
    std::vector<UnitReading> sent;
    const auto add = [&](int seconds, unsigned int unit) {
        sent.push_back(sampleReading(seconds, "north", "COM3", unit));
        ASSERT_TRUE(spool->add(sent.back(), error)) << error;
    };
    add(0, 1);
    add(0, 2);
    EXPECT_TRUE(eventually([&] { return shipper.status().shipped == 2; }));
    {
        ServerOutage outage;
        add(1, 1);
        add(1, 2);
        EXPECT_TRUE(eventually([&] { return shipper.status().passingFailure.has_value(); }));
        EXPECT_EQ(spool->count(), 2u) << "kept while the server is away";
    }
    add(2, 1);
    EXPECT_TRUE(eventually([&] { return spool->count() == 0; }));
    EXPECT_TRUE(shipper.stop(ReadingShipper::Clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(readBack(), sent);
}

TEST_F(ReadingLogPostgres, RefusesATargetItCannotReachAtTheStart)
{
    ReadingDatabase database;
    std::string error;
    EXPECT_FALSE(
        database.open("postgresql://kesto@/postgres?host=/nonexistent&port=54329", true, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ReadingLogPostgres, PollKeepsEveryReadingWhileTheServerRestarts)
{
    SimulatedLine line(3, {}, true);
    TemporaryFolder folder;
    const std::string csv = folder.file("poll.csv");
    // The server goes away a second into the run and is back two seconds later.
    std::thread restart([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ServerOutage outage;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    });
    const ChildRun poll = runCli({"poll", "--port", line.device(), "--duration", "6", "--db",
                                  target(), "--station", "north", "--csv", csv});
    restart.join();
    EXPECT_EQ(poll.exitCode, 0) << poll.err;
    EXPECT_EQ(poll.err, "") << "nothing dropped, nothing left unwritten";

    std::ifstream polled(csv);
    std::size_t reports = 0;
    for (std::string row; std::getline(polled, row);)
        ++reports;
    ASSERT_GT(reports, 1u);
    --reports; // the header
    const std::vector<UnitReading> kept = readBack();
    EXPECT_EQ(kept.size(), reports);
    EXPECT_GT(reports, 3u * 10) << "the line kept polling during the outage";
}

// Loggers that start together on a server that has no readings table yet: one makes it, the
// others find it made, and none gives up.
TEST_F(ReadingLogPostgres, LoggersThatStartTogetherAllFindTheTable)
{
    constexpr std::size_t loggers = 8;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(db.query("DROP TABLE IF EXISTS readings"));
        db.clearResults();
        std::vector<std::string> errors(loggers);
        std::vector<std::thread> starts;
        for (std::size_t index = 0; index < loggers; ++index)
            starts.emplace_back([&errors, index] {
                ReadingDatabase database;
                database.open(target(), true, errors[index]);
            });
        for (std::thread& start : starts)
            start.join();
        for (const std::string& error : errors)
            EXPECT_EQ(error, "") << "round " << round;
    }
}
