// trelvo-cli history reads back what the reading log kept.
#include "../Trelvo/readings/ReadingSamples.h"
#include "RunCli.h"
#include "TemporaryFolder.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <gtest/gtest.h>

using namespace trelvo;

TEST(TrelvoCliHistory, PrintsTheKeptReportsFilteredAsTableOrCsv)
{
    TemporaryFolder folder;
    const std::string path = folder.file("plant.sqlite");
    {
        ReadingDatabase database;
        std::string error;
        ASSERT_TRUE(database.open(path, true, error)) << error;
        ASSERT_TRUE(database.write(
            {sampleReading(0, "north", "COM3", 1), sampleReading(0, "north", "COM3", 2),
             sampleReading(60, "north", "COM3", 1), sampleReading(60, "south; --", "COM3", 1)}));
    }
    const std::string header =
        "time,station,port,unit,scale,offset,pulseWidthTicks,deadTimeTicks,sensor0,sensor1,"
        "sensor2,sensor3,sensor0avg,sensor1avg,sensor2avg,sensor3avg\n";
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
         header + "2026-12-17T08:00:00.125Z,north,COM3,1,3,50,80,850,100,101,-100,32767,110,111,"
                  "-32768,0\n"
                  "2026-12-17T08:01:00.125Z,north,COM3,1,3,50,80,910,160,161,-160,32767,170,171,"
                  "-32768,0\n"},
        {"a time window and a station that looks like SQL",
         {"--since", "2026-12-17T08:00:30", "--until", "2026-12-17T08:02", "--station", "south; --",
          "--csv", "-"},
         0,
         header + "2026-12-17T08:01:00.125Z,south; --,COM3,1,3,50,80,910,160,161,-160,32767,"
                  "170,171,-32768,0\n"},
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
