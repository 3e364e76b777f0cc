// The reading log on a PostgreSQL server that goes away for a while: readings wait in the
// spool and reach the server once it is back. What the server keeps reads back as from a file.
#include "../KestoDb/PostgresDatabase.h"
#include "../Trelvo/readings/ReadingSamples.h"
#include "BackgroundRun.h"
#include "CsvRows.h"
#include "Eventually.h"
#include "HttpGet.h"
#include "LoopbackPort.h"
#include "PrometheusTools.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/ReadingShipper.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <Trelvo/readings/TimeStamp.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>

using namespace trelvo;
using namespace std::chrono_literals;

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
    static std::string target(const std::string& user = "kesto")
    {
        return "postgresql://" + user + "@/postgres?host=" + std::getenv("KESTODB_PG_SOCKET") +
               "&port=54329&options=-csearch_path%3Dkestodb_test";
    }

    // The rows of a statement run as the test's superuser, each as text.
    std::vector<std::string> column(const std::string& sql)
    {
        std::vector<std::string> values;
        EXPECT_TRUE(db.query(sql)) << db.lastErrorMessage();
        for (long row = 0; row < db.rowCount(); ++row)
            values.emplace_back(db.fieldText(row, 0));
        db.clearResults();
        return values;
    }

    static std::vector<UnitReading> readBack()
    {
        ReadingDatabase database;
        std::string error;
        EXPECT_TRUE(database.open(target(), false, error)) << error;
        return database.read({}, error).value_or(std::vector<UnitReading>());
    }

    // How many readings the server holds: none while it has no readings table yet or is away.
    static std::size_t keptCount()
    {
        ReadingDatabase database;
        std::string error;
        if (!database.open(target(), false, error))
            return 0;
        return database.read({}, error).value_or(std::vector<UnitReading>()).size();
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
    ASSERT_TRUE(spool->open(folder.file("spool.sqlite"), target(), "north", error)) << error;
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
        EXPECT_TRUE(eventually([&] { return !shipper.status().passingFailure->empty(); }));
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
    LoopbackPort metrics;
    metrics.release();
    const auto databaseUp = [&metrics]() -> std::optional<double> {
        const auto samples = metricsSamples(
            httpGet("http://127.0.0.1:" + std::to_string(metrics.port()) + "/metrics").body);
        const auto found = samples.find("trelvo_database_up{station=\"north\"}");
        return found == samples.end() ? std::nullopt : std::optional<double>(found->second);
    };
    std::atomic<pid_t> logger{0};
    std::atomic<std::size_t> reports{0};
    // Once the server holds readings of the run it goes away, until the line has reported
    // thirty more; the run ends once the server has caught up with what was reported by then.
    std::thread restart([&] {
        const auto caughtUp = [](std::size_t count) {
            return [count] {
                return keptCount() >= count;
            };
        };
        if (!eventually(caughtUp(1), 30s))
            return;
        {
            ServerOutage outage;
            // A monitoring system hears of it within 10 s.
            EXPECT_TRUE(eventually([&] { return databaseUp() == 0.0; }, 10s))
                << "the endpoint still shows the database up";
            const std::size_t before = reports;
            EXPECT_TRUE(eventually([&] { return reports >= before + 30; }, 30s))
                << "the line stopped during the outage";
        }
        EXPECT_TRUE(eventually(caughtUp(reports), 30s)) << "the spool was not shipped";
        EXPECT_TRUE(eventually([&] { return databaseUp() == 1.0; }, 10s));
        if (const pid_t child = logger; child > 0)
            ::kill(child, SIGINT);
    });
    const ChildRun poll =
        runCli({"poll", "--port", line.device(), "--duration", "50", "--db", target(), "--station",
                "north", "--csv", "-", "--metrics", std::to_string(metrics.port())},
               [&](pid_t child, const std::string& out) {
                   logger = child;
                   reports = occurrences(out, "\n") - 1; // less the header
               });
    restart.join();
    EXPECT_EQ(poll.exitCode, 0) << poll.err;
    EXPECT_EQ(poll.err, "") << "nothing dropped, nothing left unwritten";
    const std::vector<CsvRow> rows = csvRows(poll.out);
    ASSERT_GT(rows.size(), 1u);
    EXPECT_EQ(readBack().size(), rows.size() - 1);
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

// The server hands its rows over as COPY text and the file steps through its own; both must
// hand over the same readings (a station name with COPY's escapes in it too) and make history
// print the same bytes.
TEST_F(ReadingLogPostgres, ReadsTheServerAsItReadsAFile)
{
    TemporaryFolder folder;
    const std::string file = folder.file("plant.sqlite");
    std::vector<UnitReading> kept;
    for (int second = 0; second < 40; ++second) {
        UnitReading reading =
            sampleReading(second, second % 3 ? "north" : "O'Brien,\t\"hall\"\\; --",
                          second % 2 ? "COM3" : "COM4", second % 4 + 1);
        // Microseconds, which both keep and print to the millisecond.
        reading.time += std::chrono::microseconds(second * 37 % 1000);
        kept.push_back(reading);
    }
    std::string error;
    for (const std::string& target : {file, target()}) {
        ReadingDatabase database;
        ASSERT_TRUE(database.open(target, true, error)) << error;
        ASSERT_TRUE(database.write(kept)) << database.lastFailure().reason;
    }
    // A reading as history shows it: the time to the millisecond.
    const auto shown = [](const UnitReading& reading) {
        UnitReading copy = reading;
        copy.time = *TimeStamp::parse(TimeStamp::iso8601(reading.time));
        return copy;
    };
    // What a read hands its visitor, which stops it after stopAfter readings, and how many
    // readings a whole read on the same connection gets next.
    const auto streamed = [&](const std::string& target, const ReadingFilter& filter,
                              std::size_t stopAfter) {
        ReadingDatabase database;
        EXPECT_TRUE(database.open(target, false, error)) << error;
        std::vector<UnitReading> read;
        EXPECT_TRUE(database.read(
            filter,
            [&](const UnitReading& reading) {
                read.push_back(shown(reading));
                return read.size() < stopAfter;
            },
            error))
            << error;
        const auto next = database.read(filter, error);
        EXPECT_TRUE(next.has_value()) << error;
        return std::make_pair(read, next.value_or(std::vector<UnitReading>()).size());
    };
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        ReadingFilter filter;
        std::size_t rows;
    };
    ReadingFilter hostile, window, unitOfPort;
    hostile.station = "O'Brien,\t\"hall\"\\; --";
    window.since = kept[10].time;
    window.until = kept[20].time;
    unitOfPort.port = "COM3";
    unitOfPort.unit = 2;
    const std::vector<Case> cases = {
        {"everything", {}, {}, 40},
        {"a station that looks like SQL", {"--station", *hostile.station}, hostile, 14},
        {"a time window to the microsecond",
         {"--since", TimeStamp::iso8601Microseconds(*window.since), "--until",
          TimeStamp::iso8601Microseconds(*window.until)},
         window,
         10},
        {"a unit of a port", {"--port", "COM3", "--unit", "2"}, unitOfPort, 10},
    };
    for (const Case& c : cases) {
        const std::vector<UnitReading> fromFile = streamed(file, c.filter, SIZE_MAX).first;
        EXPECT_EQ(fromFile.size(), c.rows) << c.name;
        EXPECT_EQ(streamed(target(), c.filter, SIZE_MAX).first, fromFile) << c.name;
        const auto [stopped, next] = streamed(target(), c.filter, 3);
        EXPECT_EQ(stopped, std::vector<UnitReading>(fromFile.begin(), fromFile.begin() + 3))
            << c.name << ", stopped after three";
        EXPECT_EQ(next, c.rows) << c.name << ", read again after the stop";
        for (const std::vector<std::string>& output :
             {std::vector<std::string>{"--csv", "-"}, std::vector<std::string>{}}) {
            std::vector<std::string> fileRun = {"history", "--db", file};
            fileRun.insert(fileRun.end(), c.options.begin(), c.options.end());
            fileRun.insert(fileRun.end(), output.begin(), output.end());
            std::vector<std::string> serverRun = fileRun;
            serverRun[2] = target();
            const ChildRun fromFileRun = runCli(fileRun);
            const ChildRun fromServerRun = runCli(serverRun);
            EXPECT_EQ(fromServerRun.exitCode, 0) << c.name << '\n' << fromServerRun.err;
            EXPECT_EQ(fromServerRun.out, fromFileRun.out) << c.name;
            EXPECT_EQ(std::count(fromFileRun.out.begin(), fromFileRun.out.end(), '\n'),
                      static_cast<long>(c.rows + 1))
                << c.name;
        }
    }
}

// A station that boots into a database outage, run as its service runs it: it polls from the
// start, keeps every reading in its spool, and ships each one once when the server is back.
TEST_F(ReadingLogPostgres, StartsDuringAnOutageAndShipsEveryReadingOnce)
{
    SimulatedLine line(3, {}, true);
    TemporaryFolder folder;
    const std::string csv = folder.file("poll.csv");
    const auto reports = [&csv] {
        std::ifstream polled(csv);
        std::size_t rows = 0;
        for (std::string row; std::getline(polled, row);)
            ++rows;
        return rows > 0 ? rows - 1 : 0;
    };
    ServerOutage outage;
    BackgroundRun logger(TRELVO_CLI_PATH,
                         {"poll", "--reconnect", "--port", line.device(), "--db", target(),
                          "--station", "north", "--csv", csv},
                         90);
    ASSERT_TRUE(eventually([&] { return reports() >= 6; }, std::chrono::seconds(40)))
        << "the line is polled while the server is away";
    outage.resume();
    db.close();
    ASSERT_TRUE(db.connect(testConninfo()));
    ASSERT_TRUE(db.query("SET search_path TO kestodb_test"));
    db.clearResults();
    const auto kept = [] {
        ReadingDatabase database;
        std::string error;
        return database.open(target(), false, error) ? database.read({}, error)->size() : 0;
    };
    ASSERT_TRUE(eventually([&] { return kept() >= 6; }, std::chrono::seconds(40)));
    const ChildRun ended = logger.finish();
    EXPECT_EQ(ended.exitCode, 0) << ended.err;
    EXPECT_EQ(kept(), reports()) << ended.err;
    EXPECT_EQ(column("SELECT count(*) FROM (SELECT DISTINCT unit, time FROM readings) d"),
              std::vector<std::string>{std::to_string(reports())});
}

// A role that may only insert and select logs into a table its owner made: the logger issues
// no DDL on a table of the right shape.
TEST_F(ReadingLogPostgres, ARoleThatMayOnlyInsertAndSelectLogs)
{
    std::string error;
    {
        ReadingDatabase owner;
        ASSERT_TRUE(owner.open(target(), true, error)) << error;
    }
    ASSERT_TRUE(db.query("DO $$ BEGIN CREATE ROLE trelvo_logger LOGIN; EXCEPTION WHEN "
                         "duplicate_object THEN NULL; END $$; "
                         "GRANT USAGE ON SCHEMA kestodb_test TO trelvo_logger; "
                         "GRANT SELECT, INSERT ON kestodb_test.readings TO trelvo_logger"))
        << db.lastErrorMessage();
    db.clearResults();
    const std::vector<UnitReading> sent = {
        sampleReading(0, "north", "COM3", 1),
        UnitReading::linkChange(sampleTime(1), "north", "COM3", 2, {false, std::nullopt, 3, 1, 1})};
    {
        ReadingDatabase logger;
        ASSERT_TRUE(logger.open(target("trelvo_logger"), true, error)) << error;
        ASSERT_TRUE(logger.write(sent)) << logger.lastFailure().reason;
        // Sent again after an unconfirmed commit, nothing changes.
        ASSERT_TRUE(logger.write(sent)) << logger.lastFailure().reason;
    }
    EXPECT_EQ(readBack(), sent);
    kesto::KPsql asLogger;
    ASSERT_TRUE(asLogger.connect(testConninfo() + " user=trelvo_logger"));
    EXPECT_FALSE(asLogger.query("ALTER TABLE kestodb_test.readings ADD COLUMN x integer"))
        << "the role is really held to inserting and selecting";
    asLogger.close();
}

// An upgrade cut short leaves its key half built (an index that is not valid); the next start
// drops it, removes the copies that made it fail and builds the key, keeping every reading.
TEST_F(ReadingLogPostgres, UpgradesAnEarlierTableInStepsThatResume)
{
    const std::string columns = earlierVersionColumns("TIMESTAMPTZ");
    ASSERT_TRUE(db.query("CREATE TABLE readings (" + columns +
                         "); INSERT INTO readings SELECT timestamptz '2026-12-17 08:00Z' + "
                         "n * interval '1 second', 'north', 'COM3', 1, 3, 50, 80, 750, n, 2, 3, "
                         "4, 5, 6, 7, 8 FROM generate_series(1, 20000) n; "
                         "INSERT INTO readings SELECT * FROM readings WHERE sensor0 <= 3; "
                         "CREATE INDEX readings_unit_time ON readings (station, port, unit, "
                         "time)"))
        << db.lastErrorMessage();
    db.clearResults();
    // What a killed build leaves: the key's name taken by an index that is not valid.
    EXPECT_FALSE(db.query("CREATE UNIQUE INDEX CONCURRENTLY readings_key ON readings (station, "
                          "port, unit, time)"));
    db.clearResults();
    EXPECT_EQ(column("SELECT indisvalid::text FROM pg_index WHERE indexrelid = "
                     "'readings_key'::regclass"),
              std::vector<std::string>{"false"});

    ReadingDatabase database;
    std::vector<std::string> steps;
    database.setProgress([&steps](const std::string& step) { steps.push_back(step); });
    std::string error;
    ASSERT_TRUE(database.open(target(), true, error)) << error;
    EXPECT_NE(std::find(steps.begin(), steps.end(), "3 readings kept twice removed"), steps.end());
    database.close();
    EXPECT_EQ(column("SELECT count(*) FROM readings"), std::vector<std::string>{"20000"});
    EXPECT_EQ(column("SELECT indisvalid::text FROM pg_index WHERE indexrelid = "
                     "'readings_key'::regclass"),
              std::vector<std::string>{"true"});
    EXPECT_EQ(column("SELECT count(*) FROM pg_indexes WHERE indexname = 'readings_unit_time'"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(column("SELECT is_nullable FROM information_schema.columns WHERE table_schema = "
                     "'kestodb_test' AND table_name = 'readings' AND column_name = 'sensor0'"),
              std::vector<std::string>{"YES"});
}
