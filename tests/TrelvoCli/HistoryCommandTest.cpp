// trelvo-cli history reads back what the reading log kept.
#include "../Trelvo/readings/ReadingSamples.h"
#include "RunCli.h"
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

using namespace trelvo;

TEST(TrelvoCliHistory, PrintsTheKeptReportsFilteredAsTableOrCsv)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    {
        ReadingDatabase database;
        std::string error;
        ASSERT_TRUE(database.open(path, true, error)) << error;
        std::vector<trelvo::UnitReading> readings = {
            sampleReading(0, "north", "COM3", 1), sampleReading(0, "north", "COM3", 2),
            sampleReading(60, "north", "COM3", 1), sampleReading(60, "south; --", "COM3", 1)};
        // Link counts that differ from each other, so that no two columns can be swapped.
        for (trelvo::UnitReading& reading : readings)
            reading.link = {true, std::nullopt, 7, 2, 3};
        ASSERT_TRUE(database.write(readings));
    }
    const std::string header =
        "time,station,port,unit,inertia,threshold,pulseLengthUs,pulseLengthTicks,deadTimeUs,"
        "deadTimeTicks,sensor0,sensor1,sensor2,sensor3,sensor0avg,sensor1avg,sensor2avg,"
        "sensor3avg,online,answers,retries,timeOuts\n";
    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        int exitCode;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"one unit of one station as CSV",
         {"--station", "north", "--unit", "1", "--csv", "-"},
         0,
         header + "2026-12-17T08:00:00.125Z,north,COM3,1,3,50,516,80,5491,850,100,101,-100,32767,"
                  "110,111,-32768,0,1,7,2,3\n"
                  "2026-12-17T08:01:00.125Z,north,COM3,1,3,50,516,80,5878,910,160,161,-160,32767,"
                  "170,171,-32768,0,1,7,2,3\n"},
        {"a time window and a station that looks like SQL",
         {"--since", "2026-12-17T08:00:30", "--until", "2026-12-17T08:02", "--station", "south; --",
          "--csv", "-"},
         0,
         header + "2026-12-17T08:01:00.125Z,south; --,COM3,1,3,50,516,80,5878,910,160,161,-160,"
                  "32767,170,171,-32768,0,1,7,2,3\n"},
        {"a port no report came from", {"--port", "COM9", "--csv", "-"}, 0, header},
        {"a time that is none", {"--since", "noon"}, 2, ""},
        {"a unit that is none", {"--unit", "0"}, 2, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"history", "--db", path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ChildRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << '\n' << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
    }

    const ChildRun table = runCli({"history", "--db", path, "--unit", "2"});
    EXPECT_EQ(table.exitCode, 0) << table.err;
    EXPECT_EQ(table.out.substr(0, table.out.find('\n')).rfind("time", 0), 0u) << table.out;
    EXPECT_NE(table.out.find("2026-12-17T08:00:00.125Z  north    COM3  2"), std::string::npos)
        << table.out;

    const ChildRun missing = runCli({"history", "--db", folder.file("none.sqlite")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("none.sqlite"), std::string::npos) << missing.err;
}

TEST(TrelvoCliHistory, HelpSaysWhatPortFiltersHere)
{
    const ChildRun run = runCli({"history", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("--port P"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("only the readings of port P"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("stored port"), std::string::npos) << "poll's meaning of --port";
}

// Rows go out in blocks as they are read; a block that cannot be written ends the read there,
// with the reason, exit code 5 and a file that ends after its last whole row.
TEST(TrelvoCliHistory, AWriteFailureEndsTheReadWithExitCode5)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    {
        ReadingDatabase database;
        std::string error;
        ASSERT_TRUE(database.open(path, true, error)) << error;
        // Long station names make long rows: a few readings fill several blocks.
        const std::string station = "north " + std::string(300, 'n');
        std::vector<UnitReading> readings;
        for (int second = 0; second < 1500; ++second)
            readings.push_back(sampleReading(second, station, "COM3", second % 8 + 1));
        ASSERT_TRUE(database.write(readings));
    }
    const ChildRun whole = runCli({"history", "--db", path, "--csv", "-"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_GT(whole.out.size(), 400u * 1024) << "more than the file may hold";

    // The shell lets the file grow to 150 KiB (300 blocks of 512 bytes); past that a write
    // fails as too large instead of the signal ending the program.
    const std::string csv = folder.file("out.csv");
    const ChildRun limited =
        ChildRun::run("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 300; exec \"$0\" \"$@\"",
                                  TRELVO_CLI_PATH, "history", "--db", path, "--csv", csv});
    EXPECT_EQ(limited.exitCode, 5) << limited.err;
    EXPECT_EQ(limited.err, "trelvo-cli: cannot write " + csv + ": File too large\n");
    std::ifstream written(csv, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(written)),
                           std::istreambuf_iterator<char>());
    EXPECT_GT(kept.size(), 64u * 1024) << "the blocks before the failing one are kept";
    EXPECT_LE(kept.size(), 150u * 1024);
    EXPECT_EQ(whole.out.compare(0, kept.size(), kept), 0) << "a beginning of the rows";
    EXPECT_EQ(kept.back(), '\n') << "ends after a whole row";
}

// The CSV file is made with the first row: a read that fails at its start says so and leaves
// no file behind.
TEST(TrelvoCliHistory, AReadThatFailsAtItsStartWritesNoFile)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    {
        ReadingDatabase database;
        std::string error;
        ASSERT_TRUE(database.open(path, true, error)) << error;
        ASSERT_TRUE(database.write({sampleReading(0, "north", "COM3", 1)}));
    }
    // The table's first page made garbage: the file opens, its table is listed, reading fails.
    std::map<std::string, std::string> page;
    {
        kesto::KSqLite file;
        ASSERT_TRUE(file.open(path.c_str(), false));
        ASSERT_TRUE(file.query("SELECT rootpage, (SELECT page_size FROM pragma_page_size) AS size "
                               "FROM sqlite_master WHERE name = 'readings'"));
        ASSERT_TRUE(file.getNextResult(&page));
        file.close();
    }
    const long size = std::stol(page["size"]);
    std::fstream bytes(path, std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp((std::stol(page["rootpage"]) - 1) * size);
    bytes << std::string(static_cast<std::size_t>(size), '\xff');
    bytes.close();

    const std::string csv = folder.file("out.csv");
    const ChildRun run = runCli({"history", "--db", path, "--csv", csv});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err,
              "trelvo-cli: cannot read the readings table: database disk image is malformed\n");
    EXPECT_FALSE(std::filesystem::exists(csv));
}
