// Names from a database or a device reach the terminal as text, never as commands to it, and
// a spreadsheet opening the CSV takes them for text, never for formulas.
#include "../Trelvo/readings/ReadingSamples.h"
#include "CsvRows.h"
#include "KeptReadings.h"
#include "RunCli.h"
#include "SimulatedLine.h"

#include <gtest/gtest.h>

using trelvo::UnitReading;

namespace {

// An OSC that retitles the window, and the C1 CSI that clears the screen.
const std::string hostile = "\x1b]0;owned\x07\xc2\x9b"
                            "2J";
const std::string shownHostile = "\\x1b]0;owned\\x07\\xc2\\x9b2J";

// A byte a terminal would act on: any control character but the line break.
bool holdsControlCharacters(const std::string& text)
{
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7f ||
            (byte == 0xc2 && at + 1 < text.size() &&
             static_cast<unsigned char>(text[at + 1]) < 0xa0))
            return true;
    }
    return false;
}

} // namespace

TEST(TrelvoCliHostileNames, ReachTheTerminalWrittenOut)
{
    SimulatedLine line(1);
    TemporaryFolder folder;
    const std::string database =
        keptReadingsFile(folder, {sampleReading(0, "north" + hostile, "COM3" + hostile, 1),
                                  sampleReading(0, "south", "COM4", 1)});
    line.addAlias(7, "/dev/tty" + hostile);
    line.storePort("COM3" + hostile);
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"history's table of a station and port", {"history", "--db", database}},
        {"ports: an alias, and the stored port", {"ports"}},
        {"scan on the stored port", {"scan"}},
        {"a device that cannot be opened", {"scan", "--port", folder.file("none" + hostile)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ChildRun run = runCli(c.arguments);
        const std::string text = run.out + run.err;
        EXPECT_FALSE(holdsControlCharacters(text)) << text;
        EXPECT_NE(text.find(shownHostile), std::string::npos) << text;
    }

    // The table's columns stay aligned over the written-out name.
    const ChildRun history = runCli({"history", "--db", database});
    const std::string header = history.out.substr(0, history.out.find('\n'));
    const std::size_t row = history.out.find("north");
    ASSERT_NE(row, std::string::npos) << history.out;
    const std::size_t rowStart = history.out.rfind('\n', row) + 1;
    EXPECT_EQ(history.out.find("COM3", rowStart) - rowStart, header.find("port")) << history.out;
}

TEST(TrelvoCliHostileNames, ReachASpreadsheetAsText)
{
    TemporaryFolder folder;
    const std::pair<std::string, std::string> names[] = {
        {"=1+2", "'=1+2"}, {"@SUM(A1)", "'@SUM(A1)"}, {"+41 22", "'+41 22"}, {"-2+3", "'-2+3"},
        {"\tx", "'\tx"},   {"north", "north"},        {"-12", "-12"},        {"1=2", "1=2"},
    };
    std::vector<UnitReading> readings;
    for (std::size_t index = 0; index < std::size(names); ++index)
        readings.push_back(
            sampleReading(static_cast<int>(index), names[index].first, names[index].first, 1));
    const ChildRun run =
        runCli({"history", "--db", keptReadingsFile(folder, readings), "--csv", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<CsvRow> rows = csvRows(run.out);
    ASSERT_EQ(rows.size(), std::size(names) + 1) << run.out;
    for (std::size_t index = 0; index < std::size(names); ++index) {
        SCOPED_TRACE(names[index].first);
        const CsvRow& row = rows[index + 1];
        EXPECT_EQ(row.at(1), names[index].second) << "station";
        EXPECT_EQ(row.at(2), names[index].second) << "port";
        // Numbers stay numbers, negative ones too.
        EXPECT_EQ(row.at(12), std::to_string(-(100 + static_cast<int>(index)))) << "sensor2";
    }
}
