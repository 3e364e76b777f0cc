// The logger's spool and its writer: what the spool keeps survives the process, comes out
// oldest first, goes only once the database has it, and belongs to one logger at a time.
#include "Eventually.h"
#include "ReadingSamples.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingShipper.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <kesto/KOwnedConnection.h>
#include <map>

using namespace trelvo;

namespace {

const std::string spoolTarget = "plant.sqlite";

bool openSpool(ReadingSpool& spool, const std::string& path, std::string& error,
               const std::string& target = spoolTarget)
{
    return spool.open(path, target, "north", error);
}

std::vector<ReadingSpool::Entry> oldestOf(ReadingSpool& spool, std::size_t count)
{
    std::string error;
    auto entries = spool.oldest(count, error);
    EXPECT_TRUE(entries.has_value()) << error;
    return entries.value_or(std::vector<ReadingSpool::Entry>());
}

std::vector<UnitReading> readingsIn(const std::string& path)
{
    std::string error;
    ReadingDatabase reader;
    EXPECT_TRUE(reader.open(path, false, error)) << error;
    return reader.read({}, error).value_or(std::vector<UnitReading>());
}

} // namespace

TEST(ReadingSpool, KeepsReadingsAcrossRunsUntilTheyAreRemoved)
{
    TemporaryFolder folder;
    const std::string path = folder.file("spool.sqlite");
    std::vector<UnitReading> sent;
    std::string error;
    {
        ReadingSpool spool;
        ASSERT_TRUE(openSpool(spool, path, error)) << error;
        for (unsigned int unit = 1; unit <= 3; ++unit) {
            sent.push_back(sampleReading(static_cast<int>(unit), "north", "COM3", unit));
            sent.back().time += std::chrono::microseconds(unit * 7);
            sent.back().link = {unit != 2, std::nullopt, unit * 10, unit, unit - 1};
            ASSERT_TRUE(spool.add(sent.back(), error)) << error;
        }
        // A unit going offline is kept without registers.
        sent.push_back(UnitReading::linkChange(sampleTime(9), "north", "COM3", 4,
                                               {false, std::nullopt, 5, 6, 7}));
        ASSERT_TRUE(spool.add(sent.back(), error)) << error;
        // A second logger for the same database, station and port is refused.
        ReadingSpool second;
        EXPECT_FALSE(openSpool(second, path, error));
        EXPECT_NE(error.find("another logger"), std::string::npos) << error;
        const auto first = oldestOf(spool, 1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(first[0].reading, sent[0]);
        ASSERT_TRUE(spool.remove(first[0].id, error)) << error;
    }
    ReadingSpool reopened;
    ASSERT_TRUE(openSpool(reopened, path, error)) << error;
    EXPECT_EQ(reopened.count(), 3u);
    std::vector<UnitReading> left;
    for (const ReadingSpool::Entry& entry : oldestOf(reopened, 10))
        left.push_back(entry.reading);
    EXPECT_EQ(left, std::vector<UnitReading>(sent.begin() + 1, sent.end()));
}

TEST(ReadingSpool, IsNamedAfterDatabaseStationAndPortWithoutShowingAPassword)
{
    TemporaryFolder folder;
    ::setenv("TRELVO_DATA_DIR", folder.path().c_str(), 1);
    const std::string target = "postgresql://plant:s3cret@db/plant";
    const auto place = ReadingSpool::placeFor(target, "north hall", {"/dev/ttyUSB0"});
    const std::string& path = place.path;
    EXPECT_EQ(path.rfind(folder.path() + "/spool/spool-north_hall-_dev_ttyUSB0-", 0), 0u) << path;
    EXPECT_FALSE(place.fallbackReason);
    EXPECT_EQ(path.find("s3cret"), std::string::npos);
    EXPECT_EQ(ReadingSpool::placeFor(target, "north hall", {"/dev/ttyUSB0"}).path, path);
    for (const auto& other :
         {ReadingSpool::placeFor(target, "south", {"/dev/ttyUSB0"}).path,
          ReadingSpool::placeFor(target, "north hall", {"/dev/ttyUSB1"}).path,
          ReadingSpool::placeFor("plant.sqlite", "north hall", {"/dev/ttyUSB0"}).path})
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
    ASSERT_TRUE(openSpool(*spool, folder.file("spool.sqlite"), error)) << error;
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

// Removing the file while the logger runs: the readings after it go into a file made anew,
// which the writer says, not into the unlinked one nobody can reach.
TEST(ReadingShipper, MakesARemovedFileAnewAndSaysSo)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    std::string error;
    auto database = std::make_unique<ReadingDatabase>();
    ASSERT_TRUE(database->open(path, true, error)) << error;
    auto spool = std::make_shared<ReadingSpool>();
    ASSERT_TRUE(openSpool(*spool, folder.file("spool.sqlite"), error)) << error;
    ReadingShipper::Settings settings;
    settings.interval = std::chrono::milliseconds(10);
    ReadingShipper shipper(spool, std::move(database), path, settings);
    ASSERT_TRUE(spool->add(sampleReading(0, "north", "COM3", 1), error)) << error;
    ASSERT_TRUE(eventually([&] { return shipper.status().shipped == 1; }));
    for (const char* suffix : {"", "-wal", "-shm"})
        std::remove((path + suffix).c_str());
    const UnitReading later = sampleReading(5, "north", "COM3", 1);
    ASSERT_TRUE(spool->add(later, error)) << error;
    ASSERT_TRUE(eventually([&] { return shipper.status().shipped == 2; }));
    const std::vector<std::string> notices = shipper.takeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], path + " was removed or replaced while the logger ran; it was made anew");
    EXPECT_TRUE(shipper.stop(ReadingShipper::Clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(readingsIn(path), std::vector<UnitReading>{later});
}

// With a keeping time the writer deletes the old readings of its own stations and ports, and
// no others, from its start on: also when nothing waits to be shipped.
TEST(ReadingShipper, DeletesOnlyItsOwnReadingsOlderThanTheKeepingTime)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    std::string error;
    auto database = std::make_unique<ReadingDatabase>();
    ASSERT_TRUE(database->open(path, true, error)) << error;
    const auto now = TimeStamp::readingNow();
    std::vector<UnitReading> old = {sampleReading(0, "north", "COM3", 1),
                                    sampleReading(0, "south", "COM3", 1),
                                    sampleReading(0, "north", "COM4", 1)};
    for (UnitReading& reading : old)
        reading.time = now - std::chrono::hours(49);
    ASSERT_TRUE(database->write(old));
    auto spool = std::make_shared<ReadingSpool>();
    ASSERT_TRUE(openSpool(*spool, folder.file("spool.sqlite"), error)) << error;
    UnitReading fresh = sampleReading(0, "north", "COM3", 1);
    fresh.time = now;
    ASSERT_TRUE(database->write({fresh}));

    ReadingShipper::Settings settings;
    settings.interval = std::chrono::milliseconds(10);
    settings.keep = std::chrono::hours(48);
    settings.lines = {{"north", "COM3"}};
    kesto::KOwnedConnection<kesto::KSqLite> watcher;
    ASSERT_TRUE(watcher->open(path.c_str(), false));
    const auto rows = [&watcher] {
        std::map<std::string, std::string> row;
        const bool counted =
            watcher->query("SELECT count(*) AS n FROM readings") && watcher->getNextResult(&row);
        watcher->clearResults();
        return counted ? row["n"] : "";
    };
    ReadingShipper shipper(spool, std::move(database), path, settings);
    EXPECT_TRUE(eventually([&] { return rows() == "3"; }));
    EXPECT_TRUE(shipper.stop(ReadingShipper::Clock::now() + std::chrono::seconds(5)));
    ReadingDatabase reader;
    ASSERT_TRUE(reader.open(path, false, error)) << error;
    const auto kept = reader.read({}, error).value_or(std::vector<UnitReading>());
    std::vector<std::string> where;
    for (const UnitReading& reading : kept)
        where.push_back(reading.station + " " + reading.port);
    EXPECT_EQ(where, (std::vector<std::string>{"north COM4", "south COM3", "north COM3"}));
}

// A delete that fails after the write went well is told with its own reason: that of the old
// readings the keeping time deletes (the writer goes on), or of the shipped ones the spool lets
// go (the writer stops). A trigger refuses the delete, as a policy of the site might.
TEST(ReadingShipper, ADeleteThatFailsIsToldWithItsOwnReason)
{
    for (const bool inSpool : {false, true}) {
        SCOPED_TRACE(inSpool ? "spool" : "readings");
        TemporaryFolder folder;
        const std::string path = folder.file("plant.sqlite");
        const std::string spoolPath = folder.file("spool.sqlite");
        std::string error;
        auto database = std::make_unique<ReadingDatabase>();
        ASSERT_TRUE(database->open(path, true, error)) << error;
        UnitReading old = sampleReading(0, "north", "COM3", 1);
        old.time = TimeStamp::readingNow() - std::chrono::hours(49);
        ASSERT_TRUE(database->write({old}));
        {
            // The spool holds its file alone while open.
            ReadingSpool filling;
            ASSERT_TRUE(openSpool(filling, spoolPath, error)) << error;
            if (inSpool) {
                ASSERT_TRUE(filling.add(sampleReading(5, "north", "COM3", 1), error)) << error;
            }
        }
        {
            kesto::KOwnedConnection<kesto::KSqLite> holder;
            ASSERT_TRUE(holder->open((inSpool ? spoolPath : path).c_str(), false));
            ASSERT_TRUE(holder->exec(std::string("CREATE TRIGGER held BEFORE DELETE ON ") +
                                     (inSpool ? "spool" : "readings") +
                                     " BEGIN SELECT RAISE(ABORT, 'held for the audit'); END"));
        }
        auto spool = std::make_shared<ReadingSpool>();
        ASSERT_TRUE(openSpool(*spool, spoolPath, error)) << error;

        ReadingShipper::Settings settings;
        settings.interval = std::chrono::milliseconds(10);
        settings.keep = std::chrono::hours(48);
        settings.lines = {{"north", "COM3"}};
        ReadingShipper shipper(spool, std::move(database), path, settings);
        std::vector<std::string> notices;
        ASSERT_TRUE(eventually([&] {
            const std::vector<std::string> told = shipper.takeNotices();
            notices.insert(notices.end(), told.begin(), told.end());
            return !notices.empty() || shipper.status().permanentFailure.has_value();
        }));
        EXPECT_TRUE(shipper.stop(ReadingShipper::Clock::now() + std::chrono::seconds(5)));
        EXPECT_EQ(shipper.status().permanentFailure.value_or(""),
                  inSpool ? "cannot remove shipped readings from the spool " + spoolPath +
                                " (held for the audit)"
                          : "");
        EXPECT_EQ(notices, inSpool ? std::vector<std::string>()
                                   : std::vector<std::string>{
                                         "the readings older than the keeping time could not be "
                                         "deleted (cannot delete the old readings: held for the "
                                         "audit); trying again in an hour"});
    }
}

// A damaged page is told with the spool's path and SQLite's reason, and the file is left as it
// is for whoever looks into it; a row that cannot be read is moved aside, never fatal.
TEST(ReadingSpool, TellsDamageAndMovesUnreadableRowsAside)
{
    TemporaryFolder folder;
    const std::string path = folder.file("spool.sqlite");
    std::string error;
    {
        ReadingSpool spool;
        ASSERT_TRUE(openSpool(spool, path, error)) << error;
        for (int second = 0; second < 3; ++second)
            ASSERT_TRUE(spool.add(sampleReading(second, "north", "COM3", 1), error)) << error;
    }
    {
        kesto::KSqLite raw;
        ASSERT_TRUE(raw.open(path.c_str(), false));
        ASSERT_TRUE(raw.exec("UPDATE spool SET time = 'noon' WHERE id = 2"));
        raw.close();
    }
    {
        ReadingSpool spool;
        ASSERT_TRUE(openSpool(spool, path, error)) << error;
        const auto entries = oldestOf(spool, 10);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].reading, sampleReading(0, "north", "COM3", 1));
        EXPECT_EQ(entries[1].reading, sampleReading(2, "north", "COM3", 1));
        EXPECT_EQ(spool.takeQuarantined(), 1u);
        EXPECT_EQ(spool.count(), 2u);
        for (int second = 3; second < 2000; ++second)
            ASSERT_TRUE(spool.add(sampleReading(second, "north", "COM3", 1), error)) << error;
    }
    {
        kesto::KSqLite raw;
        ASSERT_TRUE(raw.open(path.c_str(), false));
        std::map<std::string, std::string> row;
        ASSERT_TRUE(raw.query("SELECT time, reason FROM quarantine") && raw.getNextResult(&row));
        EXPECT_EQ(row["time"], "noon");
        EXPECT_EQ(row["reason"], "a field is not what the logger writes");
        raw.clearResults();
        raw.close();
    }
    // A page in the middle of the file overwritten, as a failing disk would.
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(4096 * 10);
        const std::string noise(4096, '\x5a');
        file.write(noise.data(), static_cast<std::streamsize>(noise.size()));
    }
    const auto bytes = [&path] {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string damaged = bytes();
    ReadingSpool spool;
    EXPECT_FALSE(openSpool(spool, path, error));
    EXPECT_EQ(error.rfind("the spool " + path + " is damaged (", 0), 0u) << error;
    EXPECT_EQ(bytes(), damaged) << "a damaged spool is never written over";
}

// A run with other ports, or an older version's name for the spool, left readings for this
// target and station: the next run takes them over; another target's are none of its business.
TEST(ReadingSpool, TakesOverTheLeftoversOfItsTargetAndStationWhateverThePorts)
{
    TemporaryFolder folder;
    ::setenv("TRELVO_DATA_DIR", folder.path().c_str(), 1);
    std::string error;
    const auto fill = [&](const std::string& target, const std::vector<std::string>& ports,
                          int seconds) {
        ReadingSpool spool;
        ASSERT_TRUE(
            openSpool(spool, ReadingSpool::placeFor(target, "north", ports).path, error, target))
            << error;
        for (const std::string& port : ports)
            ASSERT_TRUE(spool.add(sampleReading(seconds, "north", port, 1), error)) << error;
    };
    fill(spoolTarget, {"p1", "p2"}, 0);
    fill(spoolTarget, {"p3"}, 1);
    fill("other.sqlite", {"p1"}, 2);
    // An older version kept no owner in its spool: its name alone tells.
    const std::string older = ReadingSpool::placeFor(spoolTarget, "north", {"p4", "p5"}).path;
    fill(spoolTarget, {"p4", "p5"}, 3);
    {
        kesto::KSqLite raw;
        ASSERT_TRUE(raw.open(older.c_str(), false));
        ASSERT_TRUE(raw.exec("DROP TABLE about"));
        raw.close();
    }

    ReadingSpool spool;
    ASSERT_TRUE(
        openSpool(spool, ReadingSpool::placeFor(spoolTarget, "north", {"p2", "p1"}).path, error))
        << error;
    const auto leftovers = spool.takeOverLeftovers(spoolTarget, "north");
    std::vector<std::string> taken;
    for (const ReadingSpool::Leftover& leftover : leftovers) {
        EXPECT_FALSE(leftover.refusal) << *leftover.refusal;
        EXPECT_FALSE(std::ifstream(leftover.path).good()) << leftover.path << " stays";
        taken.push_back(leftover.path);
    }
    std::sort(taken.begin(), taken.end());
    std::vector<std::string> expected = {
        ReadingSpool::placeFor(spoolTarget, "north", {"p1", "p2"}).path,
        ReadingSpool::placeFor(spoolTarget, "north", {"p3"}).path, older};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken, expected);
    std::vector<std::string> ports;
    for (const ReadingSpool::Entry& entry : oldestOf(spool, 10))
        ports.push_back(entry.reading.port);
    std::sort(ports.begin(), ports.end());
    EXPECT_EQ(ports, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5"}));
    EXPECT_TRUE(std::ifstream(ReadingSpool::placeFor("other.sqlite", "north", {"p1"}).path).good());
    ::unsetenv("TRELVO_DATA_DIR");
}
