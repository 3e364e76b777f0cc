// The readings table in an SQLite file: each reading kept once whatever is sent again, tables
// of the earlier version brought up to date with their rows, and failures that waiting does
// not mend told as such.
#include "ReadingSamples.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/TimeStamp.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace trelvo;

namespace {

std::vector<UnitReading> readAll(ReadingDatabase& database)
{
    std::string error;
    const auto readings = database.read({}, error);
    EXPECT_TRUE(readings.has_value()) << error;
    return readings.value_or(std::vector<UnitReading>());
}

// Runs SQL on the file as another program would.
void runSql(const std::string& path, const std::string& sql)
{
    kesto::KSqLite other;
    ASSERT_TRUE(other.open(path.c_str(), true));
    EXPECT_TRUE(other.exec(sql)) << other.lastErrorMessage();
    other.close();
}

std::string firstValue(const std::string& path, const std::string& sql)
{
    kesto::KSqLite other;
    other.open(path.c_str(), false);
    std::map<std::string, std::string> row;
    other.query(sql);
    other.getNextResult(&row);
    other.close();
    return row.empty() ? std::string() : row.begin()->second;
}

} // namespace

TEST(ReadingDatabase, KeepsAReadingOnceHoweverOftenItIsSent)
{
    TemporaryFolder folder;
    ReadingDatabase database;
    std::string error;
    ASSERT_TRUE(database.open(folder.file("plant.sqlite"), true, error)) << error;
    std::vector<UnitReading> batch = {sampleReading(0, "north", "COM3", 1),
                                      sampleReading(0, "north", "COM3", 2)};
    batch[1].link = {true, std::nullopt, 7, 1, 0};
    ASSERT_TRUE(database.write(batch));
    // The commit's reply was lost: the same batch comes again, with one reading more.
    batch.push_back(sampleReading(1, "north", "COM3", 1));
    ASSERT_TRUE(database.write(batch));
    EXPECT_EQ(readAll(database).size(), 3u);
    // Two reports of one unit a few microseconds apart are two readings.
    UnitReading soon = batch[0];
    soon.time += std::chrono::microseconds(3);
    ASSERT_TRUE(database.write({soon}));
    EXPECT_EQ(readAll(database).size(), 4u);
    database.close();
    EXPECT_EQ(
        firstValue(folder.file("plant.sqlite"), "SELECT answers FROM readings WHERE unit = 2"),
        "7");
}

TEST(ReadingDatabase, BringsATableOfTheEarlierVersionUpToDateKeepingItsRows)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    const std::string columns = earlierVersionColumns("TEXT");
    const std::string row =
        "('2026-12-17T08:00:00.125Z', 'north', 'COM3', 1, 3, 50, 80, 750, 1, 2, 3, 4, 5, 6, 7, 8)";
    // The earlier version's table, its plain index, and one reading written twice.
    runSql(path, "CREATE TABLE readings (" + columns +
                     "); CREATE INDEX readings_unit_time ON readings (station, port, unit, "
                     "time); INSERT INTO readings VALUES " +
                     row + ", " + row);

    ReadingDatabase database;
    std::vector<std::string> steps;
    database.setProgress([&steps](const std::string& step) { steps.push_back(step); });
    std::string error;
    ASSERT_TRUE(database.open(path, true, error)) << error;
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front(), "bringing the readings table in " + path + " up to date");
    EXPECT_EQ(steps.back(), "the readings table is up to date");
    EXPECT_NE(std::find(steps.begin(), steps.end(), "1 readings kept twice removed"), steps.end());
    const std::vector<UnitReading> kept = readAll(database);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].sensors, (std::array<int, 4>{1, 2, 3, 4}));
    // The upgraded table takes the row of a unit going offline, which has no registers.
    const UnitReading offline =
        UnitReading::linkChange(sampleTime(9), "north", "COM3", 1, {false, std::nullopt, 4, 2, 1});
    ASSERT_TRUE(database.write({kept[0], sampleReading(5, "north", "COM3", 1), offline}))
        << database.lastFailure().reason;
    const std::vector<UnitReading> after = readAll(database);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_FALSE(after[2].hasRegisters);
    EXPECT_EQ(after[2].unit, 1u);
    database.close();
    EXPECT_EQ(firstValue(path, "SELECT quote(sensor0) || ' ' || online || ' ' || answers || ' ' || "
                               "retries || ' ' || timeouts FROM readings WHERE sensor0 IS NULL"),
              "NULL 0 4 2 1");
    EXPECT_EQ(firstValue(path, "PRAGMA integrity_check"), "ok");
    // Opened again, the table is current: nothing more is done to it.
    steps.clear();
    ASSERT_TRUE(database.open(path, true, error)) << error;
    EXPECT_EQ(steps, std::vector<std::string>());
    database.close();
    EXPECT_EQ(firstValue(path, "SELECT count(*) FROM sqlite_master WHERE name = "
                               "'readings_unit_time'"),
              "0");
    EXPECT_EQ(firstValue(path, "SELECT online FROM readings LIMIT 1"), "0");
}

TEST(ReadingDatabase, TellsFailuresThatWaitingDoesNotMend)
{
    TemporaryFolder folder;
    std::string error;
    {
        // A table of another kind under the same name.
        const std::string path = folder.file("other.sqlite");
        runSql(path, "CREATE TABLE readings (time TEXT, station TEXT, value REAL)");
        ReadingDatabase database;
        EXPECT_FALSE(database.open(path, true, error));
        EXPECT_TRUE(database.lastFailure().permanent);
        EXPECT_NE(error.find("has no column port"), std::string::npos) << error;
    }
}

TEST(ReadingDatabase, AFileItMayNotWriteIsAFailureThatWaitingDoesNotMend)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    TemporaryFolder folder;
    const std::string path = folder.file("readonly.sqlite");
    ReadingDatabase database;
    std::string error;
    ASSERT_TRUE(database.open(path, true, error)) << error;
    database.close();
    ::chmod(path.c_str(), 0444);
    EXPECT_FALSE(database.open(path, true, error));
    EXPECT_TRUE(database.lastFailure().permanent) << error;
}

TEST(ReadingDatabase, ALockHeldByAnotherProgramIsAFailureThatPasses)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    ReadingDatabase database;
    std::string error;
    ASSERT_TRUE(database.open(path, true, error)) << error;
    kesto::KSqLite other;
    ASSERT_TRUE(other.open(path.c_str(), false));
    ASSERT_TRUE(other.exec("PRAGMA busy_timeout=0; BEGIN EXCLUSIVE"));
    EXPECT_FALSE(database.write({sampleReading(0, "north", "COM3", 1)}));
    EXPECT_FALSE(database.lastFailure().permanent) << database.lastFailure().reason;
    other.exec("ROLLBACK");
    other.close();
    EXPECT_TRUE(database.write({sampleReading(0, "north", "COM3", 1)}));
}

TEST(ReadingDatabase, AReadStopsWhereItsVisitorSays)
{
    TemporaryFolder folder;
    ReadingDatabase database;
    std::string error;
    ASSERT_TRUE(database.open(folder.file("plant.sqlite"), true, error)) << error;
    std::vector<UnitReading> kept;
    for (int second = 0; second < 5; ++second)
        kept.push_back(sampleReading(second, "north", "COM3", 1));
    ASSERT_TRUE(database.write(kept));
    struct Case
    {
        std::size_t stopAfter; // the visitor returns false for this reading
        std::size_t visited;
    };
    for (const Case c : {Case{1, 1}, Case{3, 3}, Case{5, 5}, Case{99, 5}}) {
        std::vector<UnitReading> visited;
        EXPECT_TRUE(database.read(
            {},
            [&](const UnitReading& reading) {
                visited.push_back(reading);
                return visited.size() < c.stopAfter;
            },
            error))
            << error;
        EXPECT_EQ(visited, std::vector<UnitReading>(kept.begin(), kept.begin() + c.visited))
            << "stopping after " << c.stopAfter;
        // The read stopped early holds nothing back: the next one reads everything.
        EXPECT_EQ(readAll(database), kept);
    }
}

// A reader takes the file as it finds it: it never makes, rewrites or trusts what is not a
// readings table, and names what is wrong.
TEST(ReadingDatabase, AReaderChangesNothingAndNamesWhatIsWrong)
{
    TemporaryFolder folder;
    const auto write = [&folder](const std::string& name, const std::string& text) {
        std::ofstream(folder.file(name)) << text;
        return folder.file(name);
    };
    const std::string empty = write("empty.sqlite", "");
    const std::string text = write("notes.txt", "time,station\n2026-12-17,north\n");
    const std::string other = folder.file("other.sqlite");
    // Of another shape: without the port column, a double-quoted "port" must not read as text.
    runSql(other, "CREATE TABLE readings (time TEXT, station TEXT, unit INTEGER)");
    struct Case
    {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {empty, "the database holds no readings"},
        {text, text + " is not an SQLite database"},
        {other, "the readings table in " + other + " is of another kind: it has no column port"},
    };
    for (const Case& c : cases) {
        const auto size = std::filesystem::file_size(c.path);
        ReadingDatabase reader;
        std::string error;
        EXPECT_FALSE(reader.open(c.path, false, error));
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(std::filesystem::file_size(c.path), size) << c.path << " was changed";
        EXPECT_FALSE(std::filesystem::exists(c.path + "-wal"));
    }
}

// The first and the last day of the calendar are kept and read back, filtered, to the
// microsecond.
TEST(ReadingDatabase, KeepsEveryDateFromYearOneToYear9999)
{
    TemporaryFolder folder;
    ReadingDatabase database;
    std::string error;
    ASSERT_TRUE(database.open(folder.file("plant.sqlite"), true, error)) << error;
    std::vector<UnitReading> readings;
    for (const char* time :
         {"0001-01-01T00:00:00.000001Z", "1500-06-30T12:00:00Z", "9999-12-31T23:59:59.999999Z"}) {
        readings.push_back(sampleReading(0, "north", "COM3", 1));
        readings.back().time = *TimeStamp::parse(time);
    }
    ASSERT_TRUE(database.write(readings));
    EXPECT_EQ(readAll(database), readings);
    ReadingFilter filter;
    filter.since = TimeStamp::parse("1000-01-01");
    filter.until = TimeStamp::parse("9999-12-31T23:59:59.999999Z");
    EXPECT_EQ(database.read(filter, error), std::vector<UnitReading>{readings[1]});
}
