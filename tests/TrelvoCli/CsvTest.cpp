// CSV output read back with Python's csv module, a standard reader that the lines must suit.
#include "RunCli.h"
#include "SimulatedLine.h"

#include <Trelvo/readings/CsvWriter.h>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The file's rows as Python's csv.reader sees them; every field travels back hex-encoded.
Rows readWithPython(const std::string& path)
{
    // Each field is printed as "x" plus its UTF-8 bytes in hex, so fields holding spaces, commas
    // or newlines survive line and word splitting; strict=True makes bad quoting an error and a
    // nonzero exit.
    const ChildRun run = ChildRun::run(
        TRELVO_PYTHON3, {"-c",
                         "import csv, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    for row in csv.reader(f, strict=True):\n"
                         "        print(' '.join('x' + field.encode().hex() for field in row))\n",
                         path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    Rows rows;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            std::string field;
            // Starts after the "x" and turns each pair of hex digits back into a byte; a lone "x"
            // gives an empty field.
            for (std::size_t i = 1; i + 1 < word.size(); i += 2)
                field += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
            row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

// Skips the header row; at() fails if a row is shorter than index requires.
std::vector<std::string> column(const Rows& rows, std::size_t index)
{
    std::vector<std::string> values;
    for (std::size_t i = 1; i < rows.size(); ++i)
        values.push_back(rows[i].at(index));
    return values;
}

class TrelvoCliCsv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty path means no Python interpreter was found, so the test is skipped rather than
        // failed.
        if (std::string(TRELVO_PYTHON3).empty())
            GTEST_SKIP() << "python3 is not installed";
    }
};

TEST_F(TrelvoCliCsv, AnyFieldComesBackUnchanged)
{
    // Commas, quotes, embedded LF, CRLF and a bare CR, surrounding spaces and an empty field: each
    // must come back unchanged.
    const std::vector<std::string> fields = {"plain",    "",           "a,b",      "say \"hi\"",
                                             "\"",       "two\nlines", "cr\r\nlf", "bare\rcr",
                                             " padded ", "end,"};
    // The line is used only for its data folder.
    SimulatedLine folder(1);
    const std::string path = folder.dataFolder() + "/fields.csv";
    {
        // Binary mode keeps line endings as the writer emits them; the inner scope closes and
        // flushes the file before Python reads it.
        std::ofstream file(path, std::ios::binary);
        trelvo::CsvWriter writer(file);
        writer.writeRow(fields);
        writer.writeRow({"second", "row"});
    }
    const Rows rows = readWithPython(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], fields);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"second", "row"}));
}

TEST_F(TrelvoCliCsv, PollAndDumpWriteOneTimeStampedRowPerUnitReport)
{
    const std::regex iso8601("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z");
    struct Case
    {
        std::vector<std::string> arguments;
        std::vector<std::string> header;
        std::vector<std::string> units;
    };
    // Two polling passes over three units give six rows, units 1 to 3 twice; dump reads each unit
    // once.
    const std::vector<Case> cases = {
        {{"poll", "--passes", "2"},
         {"time",       "lastSeen",      "station",
          "port",       "unit",          "inertia",
          "threshold",  "pulseLengthUs", "pulseLengthTicks",
          "deadTimeUs", "deadTimeTicks", "sensor0",
          "sensor1",    "sensor2",       "sensor3",
          "sensor0avg", "sensor1avg",    "sensor2avg",
          "sensor3avg", "online",        "answers",
          "retries",    "timeOuts"},
         {"1", "2", "3", "1", "2", "3"}},
        {{"dump"},
         {"time", "station", "port", "unit", "inertia", "threshold", "pulseLengthUs",
          "pulseLengthTicks", "deadTimeUs", "deadTimeTicks"},
         {"1", "2", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        SimulatedLine line(3);
        const std::string path = line.dataFolder() + "/out.csv";
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--port", line.device(), "--csv", path});
        const ChildRun run = runCli(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;

        const Rows rows = readWithPython(path);
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0], c.header);
        // Found by name so the check holds whatever position the unit column has.
        const auto unit = std::find(c.header.begin(), c.header.end(), "unit") - c.header.begin();
        EXPECT_EQ(column(rows, static_cast<std::size_t>(unit)), c.units);
        for (const std::string& stamp : column(rows, 0))
            EXPECT_TRUE(std::regex_match(stamp, iso8601)) << stamp;
        for (const auto& row : rows)
            EXPECT_EQ(row.size(), c.header.size());
        // The factory configuration, each register under its name and unit.
        const std::map<std::string, std::string> registers = {
            {"inertia", "3"},           {"threshold", "50"},    {"pulseLengthUs", "516"},
            {"pulseLengthTicks", "80"}, {"deadTimeUs", "4845"}, {"deadTimeTicks", "750"},
            {"port", line.device()}};
        for (const auto& [name, expected] : registers) {
            const auto at = std::find(c.header.begin(), c.header.end(), name) - c.header.begin();
            for (const std::string& value : column(rows, static_cast<std::size_t>(at)))
                EXPECT_EQ(value, expected) << name;
        }
    }
}

// A column name means one quantity in one unit whichever command writes it: the report poll
// keeps reads back from history with the same value under every name both use, and dump's
// configuration holds what they show under the names it shares with them.
TEST_F(TrelvoCliCsv, OneColumnNameMeansOneUnitInEveryCommand)
{
    SimulatedLine line(2);
    const std::string folder = line.dataFolder();
    const std::string database = folder + "/plant.sqlite";
    const std::vector<std::vector<std::string>> runs = {
        {"poll", "--port", line.device(), "--passes", "1", "--db", database},
        {"history", "--db", database},
        {"dump", "--port", line.device()}};
    // Each command's first row of unit 1, by column name.
    std::vector<std::map<std::string, std::string>> firstRows;
    // Taken by copy so --csv can be added without changing runs, which the failure message still
    // names.
    for (std::vector<std::string> arguments : runs) {
        // One file per command, named after it, so the three outputs do not overwrite one another.
        const std::string path = folder + "/" + arguments.front() + ".csv";
        arguments.insert(arguments.end(), {"--csv", path});
        const ChildRun run = runCli(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Rows rows = readWithPython(path);
        ASSERT_FALSE(rows.empty());
        const std::vector<std::string>& header = rows.front();
        const auto unit = std::find(header.begin(), header.end(), "unit") - header.begin();
        // The first row for unit 1 after the header; poll, history and dump each give at least
        // one.
        const auto row = std::find_if(rows.begin() + 1, rows.end(), [unit](const auto& fields) {
            return fields.at(static_cast<std::size_t>(unit)) == "1";
        });
        ASSERT_NE(row, rows.end()) << path;
        std::map<std::string, std::string> named;
        for (std::size_t index = 0; index < header.size(); ++index)
            named[header[index]] = row->at(index);
        firstRows.push_back(named);
    }
    // Each command stamps its own time; every other shared name holds the same value.
    for (std::size_t a = 0; a < firstRows.size(); ++a)
        for (std::size_t b = a + 1; b < firstRows.size(); ++b)
            for (const auto& [name, value] : firstRows[a]) {
                // Every pair of commands is compared on each column name both have, except time,
                // which each run stamps itself.
                if (name != "time" && firstRows[b].count(name) > 0) {
                    EXPECT_EQ(value, firstRows[b].at(name))
                        << name << " in " << runs[a].front() << " and " << runs[b].front();
                }
            }
    // The register values in ticks are among what history and dump share.
    EXPECT_EQ(firstRows[1].count("pulseLengthTicks") + firstRows[1].count("deadTimeTicks"), 2u);
}

} // namespace
