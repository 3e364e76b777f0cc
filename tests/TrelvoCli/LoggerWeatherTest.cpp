// poll --db when the database is not as it should be: locked at the start, a spool damaged on
// disk, units that go offline, a table of the earlier version upgraded on its own.
#include "../Trelvo/readings/ReadingSamples.h"
#include "CsvRows.h"
#include "KeptReadings.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KOwnedConnection.h>
#include <map>

namespace {

std::size_t reportsIn(const std::string& csv)
{
    const std::size_t rows = csvRows(fileText(csv)).size();
    return rows == 0 ? 0 : rows - 1;
}

} // namespace

// A station that starts while another program holds its database polls all the same: what it
// shows waits in the spool, the end with a backlog is a normal end, and the next run ships it.
TEST(TrelvoCliLoggerWeather, StartsWhileTheDatabaseIsLockedAndLosesNothing)
{
    SimulatedLine line(3);
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    kesto::KSqLite holder;
    ASSERT_TRUE(holder.open(database.c_str(), true));
    ASSERT_TRUE(holder.exec("PRAGMA busy_timeout=0; BEGIN EXCLUSIVE"));
    const std::string first = folder.file("first.csv");
    const ChildRun locked = runCli({"poll", "--port", line.device(), "--passes", "2", "--db",
                                    database, "--station", "north", "--csv", first});
    EXPECT_EQ(locked.exitCode, 0) << locked.err;
    EXPECT_NE(locked.err.find(" readings have not reached " + database + " yet; they are kept in " +
                              line.dataFolder() + "/spool/spool-north-"),
              std::string::npos)
        << locked.err;
    EXPECT_EQ(reportsIn(first), 6u);
    holder.exec("ROLLBACK");
    holder.close();

    const std::string second = folder.file("second.csv");
    const ChildRun released = runCli({"poll", "--port", line.device(), "--passes", "1", "--db",
                                      database, "--station", "north", "--csv", second});
    EXPECT_EQ(released.exitCode, 0) << released.err;
    EXPECT_NE(released.err.find("6 readings an earlier run left go to " + database + " first"),
              std::string::npos)
        << released.err;
    EXPECT_EQ(rowsOf(database, "SELECT count(*) AS n FROM readings")[0]["n"],
              std::to_string(reportsIn(first) + reportsIn(second)));
}

// A unit that goes silent leaves a row of its own with its link state and no registers, so
// that an outage shows in SQL; the units that answer say they are online.
TEST(TrelvoCliLoggerWeather, KeepsAUnitGoingOfflineAsARowWithoutRegisters)
{
    ovixsim::Faults faults;
    faults.deadUnit = 2;
    SimulatedLine line(3, faults);
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    const ChildRun poll = runCli({"poll", "--port", line.device(), "--passes", "3", "--retries",
                                  "0", "--db", database, "--station", "north"});
    EXPECT_EQ(poll.exitCode, 1) << poll.err;
    const auto offline =
        rowsOf(database, "SELECT unit, quote(sensor0) AS sensor0, quote(deadtime) AS deadtime, "
                         "answers, timeouts FROM readings WHERE online = 0");
    ASSERT_EQ(offline.size(), 1u) << "one row when it goes, none for each silent pass";
    EXPECT_EQ(offline[0].at("unit"), "2");
    EXPECT_EQ(offline[0].at("sensor0"), "NULL");
    EXPECT_EQ(offline[0].at("deadtime"), "NULL");
    EXPECT_EQ(offline[0].at("answers"), "0");
    EXPECT_EQ(offline[0].at("timeouts"), "1");
    const auto online = rowsOf(database, "SELECT DISTINCT unit FROM readings WHERE online = 1 "
                                         "AND sensor0 IS NOT NULL ORDER BY unit");
    ASSERT_EQ(online.size(), 2u);
    EXPECT_EQ(online[0].at("unit"), "1");
    EXPECT_EQ(online[1].at("unit"), "3");
    // history shows the outage with its registers left empty.
    const ChildRun history = runCli({"history", "--db", database, "--unit", "2", "--csv", "-"});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const std::vector<CsvRow> rows = csvRows(history.out);
    ASSERT_EQ(rows.size(), 2u) << history.out;
    // The unit, then six register fields and eight sensor fields empty, then the link state.
    ASSERT_EQ(rows[1].size(), 22u) << history.out;
    CsvRow expected = {"2"};
    expected.resize(15);
    expected.insert(expected.end(), {"0", "0"});
    EXPECT_EQ(CsvRow(rows[1].begin() + 3, rows[1].begin() + 20), expected);
    EXPECT_EQ(rows[1][21], "1") << "timeOuts";
}

// A spool damaged on disk stops the logger before the line is used, with the spool's path and
// SQLite's reason, and is left as it is.
TEST(TrelvoCliLoggerWeather, ADamagedSpoolStopsTheLoggerAndIsLeftAsItIs)
{
    SimulatedLine line(2);
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    const std::vector<std::string> poll = {"poll", "--port", line.device(), "--passes", "1",
                                           "--db", database, "--station",   "north",    "--retries",
                                           "0"};
    ASSERT_EQ(runCli(poll).exitCode, 0);
    std::string spool;
    for (const auto& entry : std::filesystem::directory_iterator(line.dataFolder() + "/spool"))
        spool = entry.path().string();
    ASSERT_FALSE(spool.empty());
    {
        std::fstream file(spool, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096);
        const std::string noise(4096, 'Z');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    const auto size = std::filesystem::file_size(spool);
    const ChildRun damaged = runCli(poll);
    EXPECT_EQ(damaged.exitCode, 5);
    EXPECT_NE(damaged.err.find("the spool " + spool + " is damaged ("), std::string::npos)
        << damaged.err;
    EXPECT_EQ(damaged.out, "") << "nothing polled";
    EXPECT_EQ(std::filesystem::file_size(spool), size);
}

// upgrade-db brings an earlier version's table up to date on its own, telling each step, and
// leaves a current one as it is.
TEST(TrelvoCliLoggerWeather, UpgradesATableOfTheEarlierVersionOnItsOwn)
{
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    {
        kesto::KOwnedConnection<kesto::KSqLite> file;
        ASSERT_TRUE(file->open(database.c_str(), true));
        ASSERT_TRUE(file->exec("CREATE TABLE readings (" + earlierVersionColumns("TEXT") +
                               "); INSERT INTO readings VALUES ('2026-12-17T08:00:00.125Z', "
                               "'north', 'COM3', 1, 3, 50, 80, 750, 1, 2, 3, 4, 5, 6, 7, 8)"));
    }
    const ChildRun upgrade = runCli({"upgrade-db", "--db", database});
    EXPECT_EQ(upgrade.exitCode, 0) << upgrade.err;
    EXPECT_EQ(upgrade.out, "The readings table in " + database + " is up to date.\n");
    EXPECT_EQ(upgrade.err.rfind(
                  "trelvo-cli: bringing the readings table in " + database + " up to date\n", 0),
              0u)
        << upgrade.err;
    EXPECT_NE(upgrade.err.find("trelvo-cli: building the readings table's unique key\n"),
              std::string::npos)
        << upgrade.err;
    EXPECT_EQ(rowsOf(database, "SELECT time, online FROM readings")[0]["time"],
              "2026-12-17T08:00:00.125000Z");
    const ChildRun again = runCli({"upgrade-db", "--db", database});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.err, "") << "a current table is left as it is";
    const ChildRun missing = runCli({"upgrade-db", "--db", folder.file("none.sqlite")});
    EXPECT_EQ(missing.exitCode, 5);
    EXPECT_FALSE(std::filesystem::exists(folder.file("none.sqlite")));
}
