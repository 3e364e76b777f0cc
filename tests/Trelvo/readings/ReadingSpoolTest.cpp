// The logger's spool and its writer: what the spool keeps survives the process, comes out
// oldest first, goes only once the database has it, and belongs to one logger at a time.
#include "Eventually.h"
#include "ReadingSamples.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingShipper.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <cstdlib>
#include <gtest/gtest.h>

using namespace trelvo;

TEST(ReadingSpool, KeepsReadingsAcrossRunsUntilTheyAreRemoved)
{
    TemporaryFolder folder;
    const std::string path = folder.file("spool.sqlite");
    std::vector<UnitReading> sent;
    std::string error;
    {
        ReadingSpool spool;
        ASSERT_TRUE(spool.open(path, error)) << error;
        for (unsigned int unit = 1; unit <= 3; ++unit) {
            sent.push_back(sampleReading(static_cast<int>(unit), "north", "COM3", unit));
            sent.back().time += std::chrono::microseconds(unit * 7);
            sent.back().link = {unit != 2, std::nullopt, unit * 10, unit, unit - 1};
            ASSERT_TRUE(spool.add(sent.back(), error)) << error;
        }
        // A second logger for the same database, station and port is refused.
        ReadingSpool second;
        EXPECT_FALSE(second.open(path, error));
        EXPECT_NE(error.find("another logger"), std::string::npos) << error;
        const auto first = spool.oldest(1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].reading, sent[0]);
        ASSERT_TRUE(spool.remove(first[0].id));
    }
    ReadingSpool reopened;
    ASSERT_TRUE(reopened.open(path, error)) << error;
    EXPECT_EQ(reopened.count(), 2u);
    std::vector<UnitReading> left;
    for (const ReadingSpool::Entry& entry : reopened.oldest(10))
        left.push_back(entry.reading);
    EXPECT_EQ(left, std::vector<UnitReading>(sent.begin() + 1, sent.end()));
}

TEST(ReadingSpool, IsNamedAfterDatabaseStationAndPortWithoutShowingAPassword)
{
    TemporaryFolder folder;
    ::setenv("TRELVO_DATA_DIR", folder.path().c_str(), 1);
    const std::string target = "postgresql://plant:s3cret@db/plant";
    const std::string path = ReadingSpool::pathFor(target, "north hall", {"/dev/ttyUSB0"});
    EXPECT_EQ(path.rfind(folder.path() + "/spool/spool-north_hall-_dev_ttyUSB0-", 0), 0u) << path;
    EXPECT_EQ(path.find("s3cret"), std::string::npos);
    EXPECT_EQ(ReadingSpool::pathFor(target, "north hall", {"/dev/ttyUSB0"}), path);
    for (const auto& other :
         {ReadingSpool::pathFor(target, "south", {"/dev/ttyUSB0"}),
          ReadingSpool::pathFor(target, "north hall", {"/dev/ttyUSB1"}),
          ReadingSpool::pathFor("plant.sqlite", "north hall", {"/dev/ttyUSB0"})})
        EXPECT_NE(other, path);
    ::unsetenv("TRELVO_DATA_DIR");
}

// The writer ships the spool batch by batch, and a reading leaves the spool only once the
// database has committed it: while another program locks the file they wait, then all arrive,
// once each, beside one the database already had.
TEST(ReadingShipper, ForgetsOnlyWhatTheDatabaseCommitted)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    std::string error;
    auto database = std::make_unique<ReadingDatabase>();
    ASSERT_TRUE(database->open(path, true, error)) << error;
    auto spool = std::make_shared<ReadingSpool>();
    ASSERT_TRUE(spool->open(folder.file("spool.sqlite"), error)) << error;
    std::vector<UnitReading> sent;
    for (int second = 0; second < 7; ++second) {
        sent.push_back(sampleReading(second, "north", "COM3", 1));
        ASSERT_TRUE(spool->add(sent.back(), error)) << error;
    }
    // The first one arrived before, in a batch whose commit was never confirmed.
    ASSERT_TRUE(database->write({sent[0]}));
    kesto::KSqLite other;
    ASSERT_TRUE(other.open(path.c_str(), false));
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));

    ReadingShipper::Settings settings;
    settings.batchSize = 3;
    settings.interval = std::chrono::milliseconds(10);
    settings.firstRetry = std::chrono::milliseconds(10);
    ReadingShipper shipper(spool, std::move(database), path, settings);
    EXPECT_TRUE(eventually([&] { return shipper.status().passingFailure.has_value(); }));
    EXPECT_EQ(spool->count(), sent.size());
    other.exec("ROLLBACK");
    other.close();
    EXPECT_TRUE(eventually([&] { return spool->count() == 0; }));
    EXPECT_FALSE(shipper.status().passingFailure);
    EXPECT_TRUE(shipper.stop(ReadingShipper::Clock::now() + std::chrono::seconds(5)));

    ReadingDatabase reader;
    ASSERT_TRUE(reader.open(path, false, error)) << error;
    EXPECT_EQ(reader.read({}, error).value_or(std::vector<UnitReading>()), sent);
}

// With a keeping time the writer deletes the old readings of the stations and ports it ships,
// and no others.
TEST(ReadingShipper, DeletesOnlyItsOwnReadingsOlderThanTheKeepingTime)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    std::string error;
    auto database = std::make_unique<ReadingDatabase>();
    ASSERT_TRUE(database->open(path, true, error)) << error;
    const auto now = std::chrono::system_clock::now();
    std::vector<UnitReading> old = {sampleReading(0, "north", "COM3", 1),
                                    sampleReading(0, "south", "COM3", 1),
                                    sampleReading(0, "north", "COM4", 1)};
    for (UnitReading& reading : old)
        reading.time = now - std::chrono::hours(49);
    ASSERT_TRUE(database->write(old));
    auto spool = std::make_shared<ReadingSpool>();
    ASSERT_TRUE(spool->open(folder.file("spool.sqlite"), error)) << error;
    UnitReading fresh = sampleReading(0, "north", "COM3", 1);
    fresh.time = now;
    ASSERT_TRUE(spool->add(fresh, error)) << error;

    ReadingShipper::Settings settings;
    settings.interval = std::chrono::milliseconds(10);
    settings.keep = std::chrono::hours(48);
    ReadingShipper shipper(spool, std::move(database), path, settings);
    EXPECT_TRUE(eventually([&] { return spool->count() == 0; }));
    EXPECT_TRUE(shipper.stop(ReadingShipper::Clock::now() + std::chrono::seconds(5)));
    ReadingDatabase reader;
    ASSERT_TRUE(reader.open(path, false, error)) << error;
    const auto kept = reader.read({}, error).value_or(std::vector<UnitReading>());
    std::vector<std::string> where;
    for (const UnitReading& reading : kept)
        where.push_back(reading.station + " " + reading.port);
    EXPECT_EQ(where, (std::vector<std::string>{"north COM4", "south COM3", "north COM3"}));
}
