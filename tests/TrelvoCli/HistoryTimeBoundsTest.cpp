// trelvo-cli history --since/--until over the whole calendar: a bound the clock cannot hold
// bounds nothing or matches nothing, and a date that does not exist is refused.
#include "../Trelvo/readings/ReadingSamples.h"
#include "CsvRows.h"
#include "KeptReadings.h"
#include "RunCli.h"

#include <gtest/gtest.h>

TEST(TrelvoCliHistory, TakesAnyDateOfTheCalendarAsABound)
{
    TemporaryFolder folder;
    // 2026-12-17T08:00:00.125Z and a minute later.
    const std::string path = keptReadingsFile(
        folder, {sampleReading(0, "north", "COM3", 1), sampleReading(60, "north", "COM3", 1)});
    struct Case
    {
        std::vector<std::string> options;
        int rows; // -1: refused
    };
    const Case cases[] = {
        {{"--until", "9999-12-31"}, 2},
        {{"--since", "0001-01-01"}, 2},
        {{"--since", "0001-01-01", "--until", "9999-12-31T23:59:59.999999Z"}, 2},
        // In the clock's first and last years, but outside its range.
        {{"--since", "1677-01-01", "--until", "2262-12-31"}, 2},
        {{"--since", "2026-12-17T08:00:30", "--until", "9999-01-01"}, 1},
        {{"--since", "1000-01-01", "--until", "2026-12-17T08:00:30"}, 1},
        {{"--since", "9999-12-31"}, 0},
        {{"--until", "0001-01-01"}, 0},
        {{"--since", "2300-01-01", "--until", "9999-12-31"}, 0},
        {{"--since", "0001-01-01", "--until", "1500-01-01"}, 0},
        {{"--since", "2026-12-17T08:00:30", "--until", "1000-01-01"}, 0},
        {{"--since", "2024-02-29", "--until", "2400-02-29"}, 2},
        {{"--since", "2026-02-30"}, -1},
        {{"--since", "2026-02-29"}, -1},
        {{"--until", "2100-02-29"}, -1},
        {{"--until", "2026-13-01"}, -1},
        {{"--until", "10000-01-01"}, -1},
        {{"--since", "0000-12-31"}, -1},
        // A leap second does not make a day exist.
        {{"--since", "2026-02-30T23:59:60"}, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"history", "--db", path, "--csv", "-"};
        std::string shown;
        for (const std::string& option : c.options) {
            arguments.push_back(option);
            shown += " " + option;
        }
        SCOPED_TRACE(shown);
        const ChildRun run = runCli(arguments);
        if (c.rows < 0) {
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find("must be a UTC time from 0001-01-01 to 9999-12-31 such as "
                                   "2026-12-17 or 2026-12-17T08:30:00"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.out, "");
            continue;
        }
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(csvRows(run.out).size(), static_cast<std::size_t>(c.rows) + 1) << run.out;
    }
}
