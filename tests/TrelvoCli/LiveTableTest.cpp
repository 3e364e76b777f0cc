// The live poll table on a terminal: kept in place, only changed lines rewritten, never more
// lines than the terminal has.
#include <Trelvo/receiver/UnitLink.h>
#include <TrelvoCli/terminal/LiveTable.h>
#include <TrelvoCli/terminal/PollMonitor.h>
#include <TrelvoCli/terminal/TerminalKeys.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <unistd.h>

namespace {

using trelvocli::LiveTable;
using trelvocli::PollMonitor;

// Each step draws through the same LiveTable, so every expected string is only the difference from
// the step before; reordering the steps changes every later expectation. Width 4 cuts "wide line"
// to "wide", and "7 ▁▂▃▄" to four characters, "7 ▁▂", although each bar is several bytes.
TEST(TrelvoCliLiveTable, RewritesOnlyTheLinesThatChanged)
{
    std::ostringstream out;
    LiveTable table(out);
    // After the first drawing the cursor sits below "c", so changing line two moves up two lines,
    // returns to the line start, rewrites it, erases the rest of the line and moves back down two.
    const struct
    {
        const char* name;
        std::vector<std::string> lines;
        std::string written;
    } steps[] = {
        {"first drawing", {"a", "b", "c"}, "a\x1b[K\nb\x1b[K\nc\x1b[K\n"},
        {"one line changed: up two, rewrite, back down",
         {"a", "B", "c"},
         "\x1b[2A\rB\x1b[K\r\x1b[2B"},
        {"nothing changed", {"a", "B", "c"}, ""},
        {"a line fewer: cleared", {"a", "B"}, "\x1b[1A\x1b[J"},
        {"lines more: printed below", {"a", "B", "c", "d"}, "c\x1b[K\nd\x1b[K\n"},
        {"cut to the width", {"a", "B", "c", "d", "wide line"}, "wide\x1b[K\n"},
        {"cut to the width in characters, not bytes",
         {"a", "B", "c", "d", "wide line", "7 ▁▂▃▄"},
         "7 ▁▂\x1b[K\n"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Emptying the stream lets each step compare only the bytes it wrote itself.
        out.str("");
        table.show(step.lines, 4);
        EXPECT_EQ(out.str(), step.written);
    }
}

TEST(TrelvoCliLiveTable, ManyUnitsFitTheTerminalWithTheWorstFirstAndPassesCostLittle)
{
    // Link index 199 is unit 200 and index 41 is unit 42, as the searched rows show; all 255 are
    // online with twelve answers except those two.
    std::vector<UnitLink> links(255);
    for (UnitLink& link : links) {
        link.online = true;
        link.answers = 12;
        link.lastSeen = std::chrono::steady_clock::now();
    }
    links[199].online = false;
    links[199].timeOuts = 3;
    links[41].retries = 5;

    std::ostringstream out;
    PollMonitor monitor(&out, true, nullptr, links);
    // Setting the count draws the whole table at once; it must take fewer lines than the terminal
    // has rows, so most of the 255 units stay off screen.
    monitor.setUnitCount(0, 255);
    const std::string first = out.str();
    const std::size_t rows = LiveTable::terminalRows();
    EXPECT_LT(static_cast<std::size_t>(std::count(first.begin(), first.end(), '\n')), rows);
    const std::size_t unit200 = first.find("\n200   offline");
    const std::size_t unit42 = first.find("\n42    online");
    ASSERT_NE(unit200, std::string::npos) << first;
    ASSERT_NE(unit42, std::string::npos) << first;
    // An offline unit with time-outs must rank worse than an online one with retries.
    EXPECT_LT(unit200, unit42) << "offline before retried";
    EXPECT_NE(first.find(", the worst first; arrows, PgUp, PgDn, Home, End scroll)"),
              std::string::npos);

    // A pass in which one shown unit changes rewrites the status line and that unit's row.
    out.str("");
    // One unit gets a new sensor0 value, then the pass ends, which redraws.
    Receiver changed;
    changed.sensor0 = 1234;
    monitor.report(0, 1, changed);
    monitor.passEnded(0);
    const std::string pass = out.str();
    EXPECT_NE(pass.find("1234"), std::string::npos) << pass;
    // The redraw after one changed unit must be under a fifth of the size of the full first
    // drawing.
    EXPECT_LT(pass.size() * 5, first.size()) << pass;
}

TEST(TrelvoCliLiveTable, ATerminalShowsEachSensorsTrendAndPlainOutputDoesNot)
{
    // Both monitors get the same reports; only their second constructor argument differs, so it
    // alone decides whether trend bars appear.
    std::vector<UnitLink> links(2);
    for (UnitLink& link : links)
        link.online = true;
    std::ostringstream live;
    std::ostringstream plain;
    PollMonitor onTerminal(&live, true, nullptr, links);
    PollMonitor piped(&plain, false, nullptr, links);
    for (PollMonitor* monitor : {&onTerminal, &piped}) {
        monitor->setUnitCount(0, 2);
        // Sensor 0 rises steadily, sensor 1 stays put; unit 2 reports once.
        for (int step = 0; step < 20; ++step) {
            Receiver unit1;
            unit1.sensor0 = 100 * step;
            unit1.sensor1 = 42;
            monitor->report(0, 1, unit1);
        }
        monitor->report(0, 2, Receiver());
        monitor->finish();
    }
    const std::string shown = live.str();
    // The last twelve readings: 800 .. 1900 over the eight levels.
    EXPECT_NE(shown.find("1900 ▁▂▂▃▄▄▅▅▆▇▇█"), std::string::npos) << shown;
    // Sensor1 is 42 in every report, so its bars all sit at the lowest level.
    EXPECT_NE(shown.find("42 ▁▁▁"), std::string::npos) << "a flat series is flat" << shown;
    EXPECT_EQ(plain.str().find("▁"), std::string::npos) << plain.str();

    // The trends keep the columns aligned: sensor1's heading stands over unit 1's value.
    const auto lastLine = [&shown](const std::string& start) {
        // The last drawing of a line that begins with the given text, cut where the
        // erase-to-end-of-line sequence follows it.
        const std::size_t at = shown.rfind(start);
        return at == std::string::npos ? std::string()
                                       : shown.substr(at, shown.find("\x1b[K", at) - at);
    };
    const std::string header = lastLine("unit  ");
    const std::string row = lastLine("1     online");
    // The second "sensor" heading after sensor0's is sensor1's; widths are compared in terminal
    // columns because the bars are several bytes each.
    const std::size_t sensor1 = header.find("sensor", header.find("sensor0") + 1);
    ASSERT_NE(sensor1, std::string::npos) << header;
    EXPECT_EQ(trelvocli::TerminalText::width(header.substr(0, sensor1)),
              trelvocli::TerminalText::width(row.substr(0, row.find("42 "))))
        << header << '\n'
        << row;
}

TEST(TrelvoCliLiveTable, ColumnsThatDoNotFitAreLeftOutFromTheRightWithAMarker)
{
    // Columns are dropped from the right until the rest and the marker fit: 33 holds all four, 32
    // keeps two and counts the two others. At width 1 the first column and the marker are still
    // shown, and the row is padded to the width of "unit".
    trelvocli::TextTable table({"unit", "state", "sensor0", "last seen"});
    table.addRow({"1", "online", "1234 ▁▂▃", "0 s ago"});
    const struct
    {
        std::size_t width;
        std::string text;
    } cases[] = {
        {80, "unit  state   sensor0   last seen\n1     online  1234 ▁▂▃  0 s ago\n"},
        {33, "unit  state   sensor0   last seen\n1     online  1234 ▁▂▃  0 s ago\n"},
        {32, "unit  state   +2 columns >\n1     online\n"},
        {1, "unit  +3 columns >\n1   \n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table.render(c.width), c.text) << c.width;

    // Scrolled sideways: the fixed columns stay, the marker counts the columns on either side.
    const struct
    {
        std::size_t width;
        std::size_t skipped;
        std::string text;
    } scrolled[] = {
        {80, 1, "unit  state   last seen  < 1 left\n1     online  0 s ago\n"},
        {24, 1, "unit  state   < 1 left, +1 column >\n1     online\n"},
        {80, 5, "unit  state  < 2 left\n1     online\n"},
    };
    for (const auto& c : scrolled)
        EXPECT_EQ(table.render(c.width, 2, c.skipped), c.text) << c.width << " " << c.skipped;
}

// The table's last drawing of the header line, without the terminal's control sequences.
std::string lastHeader(const std::string& shown)
{
    // The header is the line that starts with "unit" followed by two spaces.
    const std::size_t at = shown.rfind("unit  ");
    return at == std::string::npos ? std::string()
                                   : shown.substr(at, shown.find("\x1b[K", at) - at);
}

TEST(TrelvoCliLiveTable, ANarrowTerminalReachesEveryColumnAndShowsWhyAUnitIsOffline)
{
    std::vector<UnitLink> links(3);
    for (UnitLink& link : links) {
        link.online = true;
        link.answers = 7;
    }
    std::ostringstream out;
    PollMonitor monitor(&out, true, nullptr, links);
    monitor.setUnitCount(0, 3);
    for (unsigned int unit = 1; unit <= 3; ++unit) {
        Receiver values;
        values.sensor0 = values.sensor1 = values.sensor2 = values.sensor3 = 1000;
        monitor.report(0, unit, values);
    }
    monitor.finish();
    // The 80 columns of a terminal that cannot tell its size hold the first sensors only.
    ASSERT_EQ(LiveTable::terminalColumns(), 80u);
    EXPECT_TRUE(std::regex_search(lastHeader(out.str()),
                                  std::regex("^unit +state +sensor0 +sensor1 .*columns >$")))
        << out.str();

    // Right scrolls past the values to the link counts, Left back; unit and state stay.
    for (int step = 0; step < 8; ++step)
        monitor.press(trelvocli::TerminalKeys::Key::Right);
    // Eight presses of Right leave eight columns on the left and show the link counts, with unit
    // and state still first.
    EXPECT_TRUE(std::regex_search(
        lastHeader(out.str()),
        std::regex("^unit +state +last seen +answers +retries +time-outs +< 8 left$")))
        << lastHeader(out.str());
    // Twenty presses of Left are more than the eight taken to the right, so the view must stop at
    // the first column.
    for (int step = 0; step < 20; ++step)
        monitor.press(trelvocli::TerminalKeys::Key::Left);
    EXPECT_TRUE(std::regex_search(lastHeader(out.str()), std::regex("^unit +state +sensor0 ")))
        << lastHeader(out.str());

    // A unit goes offline: the counts that tell why come before the values.
    links[1].online = false;
    // The links are changed after the monitor was built; the expected row reads this time-out
    // count. "never" follows because lastSeen was not set here.
    links[1].timeOuts = 4;
    monitor.silent(0, 2);
    monitor.finish();
    EXPECT_TRUE(std::regex_search(
        lastHeader(out.str()),
        std::regex("^unit +state +last seen +answers +retries +time-outs +sensor0 ")))
        << lastHeader(out.str());
    EXPECT_NE(out.str().rfind("2     offline  never      7        0        4 "), std::string::npos)
        << out.str();
}

TEST(TrelvoCliLiveTable, ScrollKeysMoveThroughUnitsThatDoNotFit)
{
    // The arrow, page, Home and End keys as terminals send them, in pieces and among other
    // input.
    int ends[2];
    // The read end stands in for the terminal, and bytes written to the other end arrive as key
    // input.
    ASSERT_EQ(::pipe(ends), 0);
    trelvocli::TerminalKeys keys(ends[0]);
    using Key = trelvocli::TerminalKeys::Key;
    const auto send = [&ends](const std::string& bytes) {
        ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    };
    // The "x" gives no key. The trailing escape and bracket are an unfinished sequence that the
    // next read completes with "B" as Down.
    send("x\x1b[6~\x1b[");
    EXPECT_EQ(keys.read(), std::vector<Key>{Key::PageDown});
    // The "z" is skipped again; the up arrow comes in its escape-O form, and Home, End and the
    // arrows in both forms.
    send("Bz\x1bOA\x1b[5~\x1b[H\x1b[4~\x1b[D\x1bOC");
    EXPECT_EQ(keys.read(), (std::vector<Key>{Key::Down, Key::Up, Key::PageUp, Key::Home, Key::End,
                                             Key::Left, Key::Right}));
    EXPECT_TRUE(keys.read().empty());
    // q quits, and so does an Esc that nothing follows until the next read.
    send("q\x1b");
    // The first read gives Quit for "q". The Esc after it has nothing following, and the next read
    // reports it as Quit too.
    EXPECT_EQ(keys.read(), std::vector<Key>{Key::Quit});
    EXPECT_EQ(keys.read(), std::vector<Key>{Key::Quit});
    EXPECT_TRUE(keys.read().empty());
    ::close(ends[1]);
    ::close(ends[0]);

    std::vector<UnitLink> links(60);
    for (UnitLink& link : links)
        link.online = true;
    std::ostringstream out;
    PollMonitor monitor(&out, true, nullptr, links);
    monitor.setUnitCount(0, 60);
    // Twelve readings each, so that every sensor shows its whole trend.
    for (int reading = 0; reading < 12; ++reading) {
        for (unsigned int unit = 1; unit <= 60; ++unit) {
            Receiver values;
            // Twelve rounds give every unit twelve readings, the trend length the earlier test
            // shows.
            values.sensor0 = values.sensor1 = values.sensor2 = values.sensor3 = 1000 + reading;
            monitor.report(0, unit, values);
        }
    }
    monitor.finish();
    // Each page holds four units fewer than the terminal has rows. With 24 rows a page is 20: End
    // shows 41-60, Down stays there, PageUp moves to 21.
    const std::size_t page = LiveTable::terminalRows() - 4;
    const auto shownRange = [&out] {
        const std::string text = out.str();
        // The range text lies between "(units " and the next comma, for example "1-20 of 60".
        const std::size_t at = text.rfind("(units ");
        return at == std::string::npos ? std::string()
                                       : text.substr(at + 7, text.find(',', at) - at - 7);
    };
    const auto range = [](std::size_t first, std::size_t last) {
        return std::to_string(first) + "-" + std::to_string(last) + " of 60";
    };
    EXPECT_EQ(shownRange(), range(1, page));
    const struct
    {
        Key key;
        std::size_t first;
    } steps[] = {
        {Key::PageDown, 1 + page},
        {Key::Down, 2 + page},
        {Key::Up, 1 + page},
        {Key::End, 61 - page},
        {Key::Down, 61 - page},
        {Key::PageUp, 61 - 2 * page},
        {Key::Home, 1},
        {Key::Up, 1},
    };
    for (const auto& step : steps) {
        monitor.press(step.key);
        EXPECT_EQ(shownRange(), range(step.first, step.first + page - 1));
        // A row starts a line, or is written in place after a carriage return.
        const std::string firstRow = std::to_string(step.first) + " ";
        // A row drawn fresh follows a line break; a row rewritten in place follows a carriage
        // return.
        EXPECT_TRUE(out.str().rfind("\n" + firstRow) != std::string::npos ||
                    out.str().rfind("\r" + firstRow) != std::string::npos)
            << firstRow;
    }
    // Every line fits the terminal's width, the unit, its state and the first sensors with it.
    const std::string text = out.str();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // The width is measured before the erase sequence, so control bytes are not counted; every
        // line must stay narrower than the terminal.
        const std::string shown = line.substr(0, line.find("\x1b[K"));
        EXPECT_LT(trelvocli::TerminalText::width(shown), LiveTable::terminalColumns()) << shown;
    }
    EXPECT_TRUE(std::regex_search(text, std::regex("\nunit +state +sensor0 +sensor1 .*columns >")))
        << text;
}

} // namespace
