// The reading log on a PostgreSQL server that goes away for a while: reports wait in memory,
// bounded, and reach the server once it is back.
#include "../KestoDb/PostgresDatabase.h"
#include "../Trelvo/readings/ReadingSamples.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/ReadingLog.h>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace trelvo;
using std::chrono::milliseconds;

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

    const ReadingLog::Clock::time_point start =
        ReadingLog::Clock::time_point() + std::chrono::hours(1);
};

} // namespace

TEST_F(ReadingLogPostgres, LosesNothingWhileTheServerRestarts)
{
    ReadingLog log(target());
    std::string error;
    ASSERT_TRUE(log.open(error)) << error;
    std::vector<UnitReading> sent;
    const auto add = [&](int seconds, unsigned int unit) {
        sent.push_back(sampleReading(seconds, "north", "COM3", unit));
        log.add(sent.back());
    };
    add(0, 1);
    add(0, 2);
    log.pump(start);
    ASSERT_EQ(log.written(), 2u);
    {
        ServerOutage outage;
        add(1, 1);
        add(1, 2);
        log.pump(start + milliseconds(1000));
        EXPECT_FALSE(log.connected());
        EXPECT_EQ(log.pending(), 2u);
        // Pauses grow while the server stays away: 0.5 s, then 1 s.
        EXPECT_EQ(log.nextDue(), start + milliseconds(1500));
        log.pump(start + milliseconds(1500));
        EXPECT_EQ(log.nextDue(), start + milliseconds(2500));
        add(2, 1);
        log.pump(start + milliseconds(2000));
        EXPECT_EQ(log.pending(), 3u) << "no attempt before the pause is over";
        outage.resume();
        log.pump(start + milliseconds(2500));
    }
    EXPECT_TRUE(log.connected());
    EXPECT_EQ(log.pending(), 0u);
    EXPECT_EQ(log.written(), 5u);
    EXPECT_EQ(log.dropped(), 0u);
    EXPECT_EQ(readBack(), sent);
}

TEST_F(ReadingLogPostgres, HoldsABoundedNumberOfReportsAndCountsTheDropped)
{
    ReadingLog::Settings settings;
    settings.capacity = 4;
    ReadingLog log(target(), settings);
    std::string error;
    ASSERT_TRUE(log.open(error)) << error;
    std::vector<UnitReading> sent;
    {
        ServerOutage outage;
        for (unsigned int unit = 1; unit <= 6; ++unit) {
            sent.push_back(sampleReading(static_cast<int>(unit), "south", "/dev/ttyUSB0", unit));
            log.add(sent.back());
        }
        log.pump(start);
        EXPECT_EQ(log.pending(), 4u);
        EXPECT_EQ(log.dropped(), 2u);
    }
    EXPECT_TRUE(log.flush());
    // The oldest went; the latest state of the line was kept.
    EXPECT_EQ(readBack(), std::vector<UnitReading>(sent.begin() + 2, sent.end()));
}

TEST_F(ReadingLogPostgres, RefusesATargetItCannotReachAtTheStart)
{
    ReadingLog log("postgresql://kesto@/postgres?host=/nonexistent&port=54329");
    std::string error;
    EXPECT_FALSE(log.open(error));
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
