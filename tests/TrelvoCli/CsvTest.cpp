// CSV output read back with Python's csv module, a standard reader that the lines must suit.
#include "RunCli.h"
#include "SimulatedLine.h"

#include <TrelvoCli/output/CsvWriter.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The file's rows as Python's csv.reader sees them; every field travels back hex-encoded.
Rows readWithPython(const std::string& path)
{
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
            for (std::size_t i = 1; i + 1 < word.size(); i += 2)
                field += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
            row.push_back(field);
        }
        rows.push_back(row);
    }
    return rows;
}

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
        if (std::string(TRELVO_PYTHON3).empty())
            GTEST_SKIP() << "python3 is not installed";
    }
};

TEST_F(TrelvoCliCsv, AnyFieldComesBackUnchanged)
{
    const std::vector<std::string> fields = {
        "plain", "", "a,b", "say \"hi\"", "\"", "two\nlines", "cr\r\nlf", " padded ", "end,"};
    SimulatedLine folder(1);
    const std::string path = folder.dataFolder() + "/fields.csv";
    {
        std::ofstream file(path, std::ios::binary);
        trelvocli::CsvWriter writer(file);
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
    const std::vector<Case> cases = {
        {{"poll", "--passes", "2"},
         {"time", "unit", "sensor0", "sensor1", "sensor2", "sensor3", "sensor0avg", "sensor1avg",
          "sensor2avg", "sensor3avg", "scale", "offset", "pulseWidth", "deadTime", "online",
          "lastSeen", "answers", "retries", "timeOuts"},
         {"1", "2", "3", "1", "2", "3"}},
        {{"dump"},
         {"time", "unit", "scale", "offset", "pulseWidth", "pulseWidthTicks", "deadTime",
          "deadTimeTicks"},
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
        EXPECT_EQ(column(rows, 1), c.units);
        for (const std::string& stamp : column(rows, 0))
            EXPECT_TRUE(std::regex_match(stamp, iso8601)) << stamp;
        for (const auto& row : rows)
            EXPECT_EQ(row.size(), c.header.size());
        const auto pulseWidth = std::find(c.header.begin(), c.header.end(), "pulseWidth");
        for (const std::string& value :
             column(rows, static_cast<std::size_t>(pulseWidth - c.header.begin())))
            EXPECT_EQ(value, "516");
    }
}

} // namespace
