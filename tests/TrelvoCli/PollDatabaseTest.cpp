// poll --db: every unit report reaches the database, as history reads it back.
#include "CsvRows.h"
#include "KeptReadings.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/TimeStamp.h>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

// The fields of a row that history's header names, but its time (FieldSchemaTest holds the
// two times of a report equal): the values a poll CSV row and a history row have in common.
CsvRow sharedValues(const CsvRow& header, const CsvRow& historyHeader, const CsvRow& row)
{
    CsvRow values;
    for (const std::string& name : historyHeader) {
        const auto at = std::find(header.begin(), header.end(), name);
        if (name != "time" && at != header.end())
            values.push_back(row.at(static_cast<std::size_t>(at - header.begin())));
    }
    return values;
}

// Each whole row's report, as its time and unit: poll's CSV and history's name a report alike.
std::vector<std::string> reportsIn(const std::string& csv)
{
    const std::vector<CsvRow> rows = csvRows(csv);
    if (rows.empty())
        return {};
    const CsvRow& header = rows.front();
    const auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t time = column("time");
    const std::size_t unit = column("unit");
    std::vector<std::string> reports;
    for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
        if (row->size() == header.size() && time < header.size() && unit < header.size())
            reports.push_back((*row)[time] + " unit " + (*row)[unit]);
    }
    return reports;
}

} // namespace

TEST(TrelvoCliPollDatabase, KeepsEveryUnitReportUnderItsStationAndPort)
{
    SimulatedLine line(3);
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    const std::string csv = folder.file("poll.csv");
    const ChildRun poll = runCli({"poll", "--port", line.device(), "--passes", "3", "--db",
                                  database, "--station", "north", "--csv", csv});
    ASSERT_EQ(poll.exitCode, 0) << poll.err;
    EXPECT_EQ(poll.err, "");
    const std::vector<CsvRow> polled = csvRows(fileText(csv));
    ASSERT_EQ(polled.size(), 10u) << "header and three passes of three units";

    const ChildRun history = runCli({"history", "--db", database, "--csv", "-"});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const std::vector<CsvRow> kept = csvRows(history.out);
    ASSERT_EQ(kept.size(), polled.size());
    // Reports of one millisecond may come back in any order among themselves.
    std::vector<CsvRow> keptValues, polledValues;
    // Every field history gives but lastSeen, which a kept reading does not hold.
    CsvRow pollHeader = polled.front();
    pollHeader.erase(std::find(pollHeader.begin(), pollHeader.end(), "lastSeen"));
    EXPECT_EQ(kept.front(), pollHeader);
    for (std::size_t i = 1; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].size(), kept.front().size());
        EXPECT_EQ(kept[i][1], "north");
        EXPECT_EQ(kept[i][2], line.device());
        keptValues.push_back(sharedValues(kept.front(), kept.front(), kept[i]));
        polledValues.push_back(sharedValues(polled.front(), kept.front(), polled[i]));
    }
    std::sort(keptValues.begin(), keptValues.end());
    std::sort(polledValues.begin(), polledValues.end());
    EXPECT_EQ(keptValues, polledValues);

    // Without --station the readings go under the host name, beside the earlier ones.
    ASSERT_EQ(runCli({"poll", "--port", line.device(), "--passes", "1", "--db", database}).exitCode,
              0);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const ChildRun byHost = runCli({"history", "--db", database, "--station", host, "--csv", "-"});
    EXPECT_EQ(csvRows(byHost.out).size(), 4u) << byHost.out;
}

TEST(TrelvoCliPollDatabase, ATargetThatCannotBeMadeStopsBeforeTheLineIsUsed)
{
    SimulatedLine line(2);
    TemporaryFolder folder;
    const ChildRun run = runCli({"poll", "--port", line.device(), "--passes", "1", "--db",
                                 folder.file("missing/plant.sqlite")});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.err.find("missing/plant.sqlite"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing polled";
    EXPECT_EQ(line.stoppedModel().configRegister(1, 0), 3);
}

// Ctrl-C, a stop by the service manager and a closed terminal or SSH session all end the poll
// the same orderly way: every report it showed is in the database.
TEST(TrelvoCliPollDatabase, EverySignalThatEndsAPollKeepsEveryShownReport)
{
    SimulatedLine line(2);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        TemporaryFolder folder;
        const std::string database = folder.file("plant.sqlite");
        bool sent = false;
        const ChildRun poll =
            runCli({"poll", "--port", line.device(), "--csv", "-", "--db", database},
                   [&](pid_t child, const std::string& out) {
                       if (!sent && std::count(out.begin(), out.end(), '\n') >= 5) {
                           ::kill(child, signalNumber);
                           sent = true;
                       }
                   });
        ASSERT_FALSE(poll.hung) << strsignal(signalNumber);
        EXPECT_EQ(poll.exitCode, 0) << strsignal(signalNumber) << ": " << poll.err;
        const std::size_t shown = csvRows(poll.out).size() - 1;
        EXPECT_GE(shown, 4u);

        const ChildRun history = runCli({"history", "--db", database, "--csv", "-"});
        ASSERT_EQ(history.exitCode, 0) << history.err;
        EXPECT_EQ(csvRows(history.out).size() - 1, shown) << strsignal(signalNumber);
    }
}

// A logger killed while its database is locked: what it showed waits in its spool, and the
// next run with the same database, station and port ships it first, once.
TEST(TrelvoCliPollDatabase, AKilledLoggerLosesNothingItShowed)
{
    SimulatedLine line(2);
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    const std::vector<std::string> poll = {"poll", "--port", line.device(), "--csv", "-",
                                           "--db", database, "--station",   "north"};
    kesto::KSqLite holder;
    const ChildRun killed = runCli(poll, [&](pid_t child, const std::string& out) {
        const auto lines = std::count(out.begin(), out.end(), '\n');
        if (lines >= 3 && !holder.isOpen()) {
            ASSERT_TRUE(holder.open(database.c_str(), false));
            ASSERT_TRUE(holder.exec("PRAGMA busy_timeout=3000; BEGIN EXCLUSIVE"))
                << holder.lastErrorMessage();
        }
        if (lines >= 12)
            ::kill(child, SIGKILL);
    });
    holder.exec("ROLLBACK");
    holder.close();
    ASSERT_FALSE(killed.hung);

    std::vector<std::string> again = poll;
    again.insert(again.end(), {"--passes", "1"});
    const ChildRun next = runCli(again);
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_NE(next.err.find("readings an earlier run left go to " + database + " first"),
              std::string::npos)
        << next.err;
    const ChildRun history = runCli({"history", "--db", database, "--csv", "-"});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    // Every report shown is kept, once. A report is kept before it is shown, so the kill may
    // have met one kept and not yet shown.
    const std::vector<std::string> kept = reportsIn(history.out);
    const std::set<std::string> keptOnce(kept.begin(), kept.end());
    EXPECT_EQ(keptOnce.size(), kept.size()) << "a report was shipped twice\n" << history.out;
    std::vector<std::string> shown = reportsIn(killed.out);
    ASSERT_GE(shown.size(), 10u) << killed.out;
    for (const std::string& report : reportsIn(next.out))
        shown.push_back(report);
    for (const std::string& report : shown)
        EXPECT_EQ(keptOnce.count(report), 1u) << "shown but not kept: " << report;
    EXPECT_LE(kept.size(), shown.size() + 1) << history.out;
}

// Loggers that start together on one new SQLite file: each makes or finds the table, and none
// loses a reading to the others' locks.
TEST(TrelvoCliPollDatabase, SeveralLoggersShareOneFile)
{
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    std::vector<std::unique_ptr<SimulatedLine>> lines;
    for (int index = 0; index < 4; ++index)
        lines.push_back(std::make_unique<SimulatedLine>(2));
    std::vector<ChildRun> runs(lines.size());
    std::vector<std::thread> loggers;
    for (std::size_t index = 0; index < lines.size(); ++index)
        loggers.emplace_back([&, index] {
            runs[index] =
                runCli({"poll", "--port", lines[index]->device(), "--passes", "3", "--csv", "-",
                        "--db", database, "--station", "station" + std::to_string(index)});
        });
    for (std::thread& logger : loggers)
        logger.join();
    for (std::size_t index = 0; index < runs.size(); ++index) {
        EXPECT_EQ(runs[index].exitCode, 0) << runs[index].err;
        const ChildRun kept = runCli({"history", "--db", database, "--station",
                                      "station" + std::to_string(index), "--csv", "-"});
        EXPECT_EQ(csvRows(kept.out).size(), csvRows(runs[index].out).size()) << index;
    }
}

// --keep counts days: the line's reading of two days ago goes, the one of three hours ago stays.
TEST(TrelvoCliPollDatabase, KeepDeletesTheLinesReadingsOlderThanItsDays)
{
    SimulatedLine line(1);
    TemporaryFolder folder;
    const auto now = trelvo::TimeStamp::readingNow();
    std::vector<trelvo::UnitReading> earlier;
    for (const auto age : {std::chrono::hours(49), std::chrono::hours(3)}) {
        trelvo::UnitReading reading;
        reading.time = now - age;
        reading.station = "north";
        reading.port = line.device();
        reading.unit = 8 + static_cast<unsigned int>(earlier.size());
        earlier.push_back(reading);
    }
    const std::string database = keptReadingsFile(folder, earlier);
    const ChildRun poll = runCli({"poll", "--port", line.device(), "--passes", "1", "--db",
                                  database, "--station", "north", "--keep", "1"});
    ASSERT_EQ(poll.exitCode, 0) << poll.err;
    EXPECT_EQ(rowsOf(database, "SELECT unit FROM readings WHERE unit > 1"),
              (std::vector<std::map<std::string, std::string>>{{{"unit", "9"}}}));
}

// --keep deletes only from an SQLite file of the logger's own: never from a shared server.
TEST(TrelvoCliPollDatabase, KeepIsRefusedWithoutAFileToDeleteFrom)
{
    SimulatedLine line(1);
    for (const std::vector<std::string>& target :
         {std::vector<std::string>{}, {"--db", "postgresql://plant@db.example/plant"}}) {
        std::vector<std::string> arguments = {"poll", "--port", line.device(), "--keep", "30"};
        arguments.insert(arguments.end(), target.begin(), target.end());
        const ChildRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("--keep deletes old readings from an SQLite file given by --db"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out, "");
    }
}
