// The readings table in an SQLite file: each reading kept once whatever is sent again, tables
// of the earlier version brought up to date with their rows, and failures that waiting does
// not mend told as such.
#include "ReadingSamples.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingDatabase.h>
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
    std::string columns = "time TEXT NOT NULL, station TEXT NOT NULL, port TEXT NOT NULL, unit "
                          "INTEGER NOT NULL";
    for (const char* name :
         {"scale", "offset", "pulsewidth", "deadtime", "sensor0", "sensor1", "sensor2", "sensor3",
          "sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg"})
        columns += std::string(", ") + name + " INTEGER NOT NULL";
    const std::string row =
        "('2026-12-17T08:00:00.125Z', 'north', 'COM3', 1, 3, 50, 80, 750, 1, 2, 3, 4, 5, 6, 7, 8)";
    // The earlier version's table, its plain index, and one reading written twice.
    runSql(path, "CREATE TABLE readings (" + columns +
                     "); CREATE INDEX readings_unit_time ON readings (station, port, unit, "
                     "time); INSERT INTO readings VALUES " +
                     row + ", " + row);

    ReadingDatabase database;
    std::string error;
    ASSERT_TRUE(database.open(path, true, error)) << error;
    const std::vector<UnitReading> kept = readAll(database);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].sensors, (std::array<int, 4>{1, 2, 3, 4}));
    ASSERT_TRUE(database.write({kept[0], sampleReading(5, "north", "COM3", 1)}));
    EXPECT_EQ(readAll(database).size(), 2u);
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
