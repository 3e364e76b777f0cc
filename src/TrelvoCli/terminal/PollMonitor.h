#pragma once

#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/UnitLink.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/terminal/LiveTable.h>
#include <TrelvoCli/terminal/Sparkline.h>
#include <TrelvoCli/terminal/TerminalKeys.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvocli {

// What poll shows: per unit its latest values and how it has been answering (online, last
// seen, answers, retries, time-outs). A CSV row per unit report or silence; the table either
// kept in place on a terminal, with a trend of the recent readings per sensor, or printed
// after every pass. Several lines share one table, a port column telling them apart. On a
// terminal the table fits the screen: columns that do not fit are left out from the right with
// a marker and are scrolled to with Left and Right, and rows that do not fit are scrolled to
// with the up and down arrows, page, Home and End keys.
class PollMonitor
{
public:
    struct Line
    {
        std::string port;
        // The engine's per-unit statistics, read whenever the monitor shows a unit.
        const std::vector<UnitLink>* links;
    };

    // table: null when stdout carries the CSV rows. live: keep the table in place.
    // portColumn: several lines were asked for, so rows name their port (also when only one
    // of them could be opened, so that the columns stay what a script expects).
    // station: where the CSV rows say they were taken.
    PollMonitor(std::ostream* table, bool live, CsvTarget* csv, std::vector<Line> lines,
                bool portColumn, std::string station = std::string());
    PollMonitor(std::ostream* table, bool live, CsvTarget* csv, const std::vector<UnitLink>& links)
        : PollMonitor(table, live, csv, {{std::string(), &links}}, false)
    {}

    // The CSV columns: every field of a report.
    static std::vector<std::string> csvHeader();

    // line: the index of the line among those given, for every call below.
    void setUnitCount(std::size_t line, unsigned int count);
    // when: the report's time, the same that its database row and feeds are given.
    void report(std::size_t line, unsigned int unit, const Receiver& receiver,
                trelvo::ReadingTime when = trelvo::TimeStamp::readingNow());
    // The unit stayed silent and was passed.
    void silent(std::size_t line, unsigned int unit,
                trelvo::ReadingTime when = trelvo::TimeStamp::readingNow());
    // The search went unanswered; what it printed on stderr sits below the table.
    void searchFailed(std::size_t line);
    void passEnded(std::size_t line);
    // Draws the latest state once more, at the end.
    void finish();
    // Scrolls the live table's rows and columns.
    void press(TerminalKeys::Key key);
    unsigned int passes(std::size_t line) const { return lines_[line].passes; }
    // Units that went silent, and searches that did.
    unsigned int silences() const { return silences_; }
    // False once a CSV row could not be written.
    bool csvGood() const { return csv_ == nullptr || csv_->error().empty(); }

private:
    struct LineState
    {
        Line line;
        std::map<unsigned int, Receiver> latest;
        // Each unit's recent readings per sensor, for the live table.
        std::map<unsigned int, std::array<Sparkline, 4>> trends;
        unsigned int unitCount = 0;
        unsigned int passes = 0;
    };
    struct UnitRow
    {
        const LineState* line;
        unsigned int unit;
    };

    bool severalLines() const { return portColumn_; }
    static const UnitLink& linkOf(const UnitRow& row);
    // The units' table, their values before or after the link counts.
    TextTable tableOf(const std::vector<UnitRow>& units, bool valuesFirst) const;
    void writeCsv(const LineState& line, unsigned int unit, const Receiver* receiver,
                  trelvo::ReadingTime when);
    // The table of the units from the first row on, at most maxRows of them and width
    // characters wide.
    std::vector<std::string> render(std::vector<UnitRow> units, std::size_t firstRow,
                                    std::size_t maxRows, std::size_t width) const;
    // Unit rows that fit the terminal below the status and header lines.
    static std::size_t unitRowsOnScreen();
    static std::vector<UnitRow> unitsOf(const LineState& line);
    std::vector<UnitRow> allUnits() const;
    // Redraws the live table; at most every tenth of a second unless forced.
    void redraw(bool force);

    std::ostream* table_;
    std::unique_ptr<LiveTable> live_;
    CsvTarget* csv_;
    std::vector<LineState> lines_;
    bool portColumn_;
    std::string station_;
    unsigned int silences_ = 0;
    std::chrono::steady_clock::time_point lastDrawn_{};
    // The first unit row shown on the terminal, and the columns scrolled past after the
    // unit's own.
    std::size_t firstRow_ = 0;
    std::size_t firstColumn_ = 0;
};

} // namespace trelvocli
