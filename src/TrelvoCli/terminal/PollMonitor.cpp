/*
 * Shows the results of polling one or more lines: a live table on a terminal, a table printed
 * after each pass, CSV rows, or any mix. report() stores the latest reading per unit in its line's
 * state, adds to sparkline trends when live, writes a CSV row and asks for a redraw. redraw()
 * throttles itself to redrawInterval unless forced, gathers units of all lines, renders a window
 * of rows and hands it to LiveTable. press() moves the row and column offsets, which redraw keeps
 * within the table.
 */
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/terminal/PollMonitor.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <algorithm>
#include <limits>
#include <tuple>

namespace trelvocli {

using trelvo::TimeStamp;

namespace {

// Unforced redraws closer together than this are skipped; a later report or a forced redraw shows
// the change.
constexpr auto redrawInterval = std::chrono::milliseconds(100);
// The columns that scroll sideways: eight values and four link counts.
constexpr std::size_t scrolledColumns = 12;
// Readings per trend: enough to show drift, few enough to keep the table narrow.
constexpr std::size_t trendLength = 12;

std::vector<std::string> sensorFields(const Receiver& r)
{
    return {std::to_string(r.sensor0),    std::to_string(r.sensor1),
            std::to_string(r.sensor2),    std::to_string(r.sensor3),
            std::to_string(r.sensor0avg), std::to_string(r.sensor1avg),
            std::to_string(r.sensor2avg), std::to_string(r.sensor3avg)};
}

// Offline needs at least one time-out while not online; a unit not yet answering with no time-outs
// is "waiting".
bool isOffline(const UnitLink& link)
{
    return !link.online && link.timeOuts > 0;
}

std::string stateText(const UnitLink& link)
{
    return link.online ? "online" : (isOffline(link) ? "offline" : "waiting");
}

// Whole seconds, so that a quiet table does not change every tenth of a second.
std::string age(std::chrono::steady_clock::duration elapsed)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) +
           " s ago";
}

// Converts a steady-clock point to wall time by subtracting its age from the system clock's now.
std::chrono::system_clock::time_point wallClock(std::chrono::steady_clock::time_point when)
{
    const auto sinceThen = std::chrono::steady_clock::now() - when;
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceThen);
}

} // namespace

// A live table exists only when there is a table stream and live is asked for. Each line starts
// with no readings, no trends and zero unit count and passes.
PollMonitor::PollMonitor(std::ostream* table, bool live, CsvTarget* csv, std::vector<Line> lines,
                         bool portColumn, std::string station)
    : table_(table),
      live_(table != nullptr && live ? std::make_unique<LiveTable>(*table) : nullptr), csv_(csv),
      portColumn_(portColumn), station_(std::move(station))
{
    for (Line& line : lines)
        lines_.push_back({std::move(line), {}, {}, 0, 0});
}

std::vector<std::string> PollMonitor::csvHeader()
{
    return trelvo::ReadingFields::names();
}

void PollMonitor::setUnitCount(std::size_t line, unsigned int count)
{
    LineState& state = lines_[line];
    state.unitCount = count;
    // upper_bound(count) is the first unit above count, so readings and trends of units past the
    // new count are dropped.
    state.latest.erase(state.latest.upper_bound(count), state.latest.end());
    state.trends.erase(state.trends.upper_bound(count), state.trends.end());
    redraw(true);
}

void PollMonitor::report(std::size_t line, unsigned int unit, const Receiver& receiver,
                         trelvo::ReadingTime when)
{
    LineState& state = lines_[line];
    state.latest[unit] = receiver;
    if (live_) {
        const int values[] = {receiver.sensor0, receiver.sensor1, receiver.sensor2,
                              receiver.sensor3};
        // The first report of a unit creates its four sparklines; later ones reuse them.
        std::array<Sparkline, 4>& trend =
            state.trends
                .try_emplace(
                    unit, std::array<Sparkline, 4>{Sparkline(trendLength), Sparkline(trendLength),
                                                   Sparkline(trendLength), Sparkline(trendLength)})
                .first->second;
        for (std::size_t sensor = 0; sensor < 4; ++sensor)
            trend[sensor].add(values[sensor]);
    }
    writeCsv(lines_[line], unit, &receiver, when);
    redraw(false);
}

// A silent unit keeps its last reading in the table; only the silence count and a link-state CSV
// row change.
void PollMonitor::silent(std::size_t line, unsigned int unit, trelvo::ReadingTime when)
{
    ++silences_;
    writeCsv(lines_[line], unit, nullptr, when);
    redraw(false);
}

void PollMonitor::searchFailed(std::size_t)
{
    ++silences_;
    // Something was printed below the table, so the next drawing starts afresh under it.
    if (live_)
        live_->forget();
}

void PollMonitor::writeCsv(const LineState& line, unsigned int unit, const Receiver* receiver,
                           trelvo::ReadingTime when)
{
    const std::vector<UnitLink>& links = *line.line.links;
    // Links are indexed by unit - 1, so unit 0 and units beyond the links list write no row.
    if (csv_ == nullptr || unit == 0 || unit > links.size())
        return;
    const UnitLink& link = links[unit - 1];
    // A silent unit's row carries its link state only.
    const trelvo::UnitReading reading =
        receiver
            ? trelvo::UnitReading::fromReceiver(when, station_, line.line.port, *receiver, link)
            : trelvo::UnitReading::linkChange(when, station_, line.line.port, unit, link);
    std::optional<trelvo::ReadingTime> lastSeen;
    // The steady-clock time of the last answer becomes wall time in microseconds for the CSV.
    if (link.lastSeen)
        lastSeen =
            std::chrono::time_point_cast<std::chrono::microseconds>(wallClock(*link.lastSeen));
    const std::vector<std::string> row =
        trelvo::ReadingFields::texts(trelvo::ReadingFields::all(), reading, lastSeen);
    csv_->writeRow(row);
}

void PollMonitor::passEnded(std::size_t line)
{
    LineState& state = lines_[line];
    ++state.passes;
    if (table_ == nullptr)
        return;
    if (live_) {
        redraw(true);
        return;
    }
    std::string text =
        "pass " + std::to_string(state.passes) +
        (severalLines() ? " on " + TerminalText::escaped(state.line.port) : std::string()) +
        " at " + TimeStamp::now() + '\n';
    const std::vector<UnitRow> units = unitsOf(state);
    for (const std::string& row : render(units, 0, units.size(), std::string::npos))
        text += row + '\n';
    *table_ << text << std::flush;
}

void PollMonitor::finish()
{
    redraw(true);
}

std::vector<PollMonitor::UnitRow> PollMonitor::unitsOf(const LineState& line)
{
    std::vector<UnitRow> units;
    // Units run from 1 to the smaller of the unit count and the number of links, so linkOf() stays
    // in range.
    for (unsigned int unit = 1;
         unit <= std::min<std::size_t>(line.unitCount, line.line.links->size()); ++unit)
        units.push_back({&line, unit});
    return units;
}

std::vector<PollMonitor::UnitRow> PollMonitor::allUnits() const
{
    std::vector<UnitRow> units;
    for (const LineState& line : lines_) {
        const std::vector<UnitRow> own = unitsOf(line);
        units.insert(units.end(), own.begin(), own.end());
    }
    return units;
}

const UnitLink& PollMonitor::linkOf(const UnitRow& row)
{
    return (*row.line->line.links)[row.unit - 1];
}

TextTable PollMonitor::tableOf(const std::vector<UnitRow>& units, bool valuesFirst) const
{
    // Appends the values and link counts after the leading cells, in the order valuesFirst
    // chooses.
    const auto ordered = [valuesFirst](std::vector<std::string> row,
                                       const std::vector<std::string>& values,
                                       const std::vector<std::string>& counts) {
        const auto& [left, right] =
            valuesFirst ? std::tie(values, counts) : std::tie(counts, values);
        row.insert(row.end(), left.begin(), left.end());
        row.insert(row.end(), right.begin(), right.end());
        return row;
    };
    std::vector<std::string> header =
        ordered({"unit", "state"},
                {"sensor0", "sensor1", "sensor2", "sensor3", "avg0", "avg1", "avg2", "avg3"},
                {"last seen", "answers", "retries", "time-outs"});
    if (severalLines())
        header.insert(header.begin(), "port");
    TextTable table(header);
    const auto now = std::chrono::steady_clock::now();
    for (const UnitRow& unit : units) {
        const UnitLink& link = linkOf(unit);
        // A unit with no reading yet shows eight empty value cells.
        std::vector<std::string> values(8);
        if (const auto found = unit.line->latest.find(unit.unit);
            found != unit.line->latest.end()) {
            values = sensorFields(found->second);
            // On a terminal each sensor's value is followed by its recent trend.
            if (const auto trend = unit.line->trends.find(unit.unit);
                trend != unit.line->trends.end()) {
                for (std::size_t sensor = 0; sensor < 4; ++sensor)
                    values[sensor] += " " + trend->second[sensor].text();
            }
        }
        std::vector<std::string> row = ordered(
            {std::to_string(unit.unit), stateText(link)}, values,
            {link.lastSeen ? age(now - *link.lastSeen) : "never", std::to_string(link.answers),
             std::to_string(link.retries), std::to_string(link.timeOuts)});
        if (severalLines())
            row.insert(row.begin(), unit.line->line.port);
        table.addRow(std::move(row));
    }
    return table;
}

std::vector<std::string> PollMonitor::render(std::vector<UnitRow> units, std::size_t firstRow,
                                             std::size_t maxRows, std::size_t width) const
{
    // Too many units for the rows at hand: the worst come first, so that trouble shows.
    if (units.size() > maxRows) {
        // Offline units sort first (false before true), then more time-outs, then more retries;
        // stable_sort keeps unit order among equals. Example: an offline unit with 3 time-outs
        // ranks (false, -3, 0), ahead of an online one with 5 at (true, -5, 0).
        const auto rank = [](const UnitRow& row) {
            const UnitLink& link = linkOf(row);
            return std::make_tuple(!isOffline(link), -static_cast<long long>(link.timeOuts),
                                   -static_cast<long long>(link.retries));
        };
        std::stable_sort(units.begin(), units.end(),
                         [&rank](const UnitRow& a, const UnitRow& b) { return rank(a) < rank(b); });
        // Takes maxRows units from firstRow; callers keep firstRow + maxRows within the list, as
        // redraw clamps firstRow_.
        const auto first = units.begin() + static_cast<std::ptrdiff_t>(firstRow);
        units = std::vector<UnitRow>(first, first + static_cast<std::ptrdiff_t>(maxRows));
    }
    // On a terminal the values come first, so that a narrow one leaves out the link counts
    // on the right, unless a unit is offline: then what tells why comes first. Printed
    // passes keep the counts beside the state.
    TextTable table = tableOf(units, live_ != nullptr);
    if (live_ != nullptr && table.fullWidth() > width &&
        std::any_of(units.begin(), units.end(),
                    [](const UnitRow& row) { return isOffline(linkOf(row)); }))
        table = tableOf(units, false);
    std::vector<std::string> lines;
    // Unit and state, plus port with several lines, stay put while the other columns scroll
    // sideways.
    const std::size_t fixed = severalLines() ? 3 : 2;
    const std::string text = table.render(width, fixed, firstColumn_);
    // Splits the rendered table at line breaks; text after the last break is not taken.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

void PollMonitor::redraw(bool force)
{
    if (!live_)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDrawn_ < redrawInterval)
        return;
    lastDrawn_ = now;
    unsigned int offline = 0;
    unsigned int unitCount = 0;
    for (const LineState& line : lines_) {
        unitCount += line.unitCount;
        // Offline is counted over every link of the line, not only the first unitCount.
        for (const UnitLink& link : *line.line.links)
            offline += isOffline(link) ? 1 : 0;
    }
    const std::size_t unitRows = unitRowsOnScreen();
    const std::vector<UnitRow> units = allUnits();
    // Keeps the window inside the table: with 30 units and 20 rows firstRow_ is at most 10, which
    // is also what End's maximum becomes.
    firstRow_ = units.size() > unitRows ? std::min(firstRow_, units.size() - unitRows) : 0;
    const std::string progress = severalLines()
                                     ? "lines " + std::to_string(lines_.size())
                                     : "pass " + std::to_string(lines_.front().passes + 1);
    std::vector<std::string> lines = {progress + "  units " + std::to_string(unitCount) +
                                      "  offline " + std::to_string(offline)};
    // One column spare, so that a full line never wraps.
    const std::size_t columns = LiveTable::terminalColumns();
    const std::size_t width = columns > 1 ? columns - 1 : columns;
    const std::vector<std::string> table = render(units, firstRow_, unitRows, width);
    lines.insert(lines.end(), table.begin(), table.end());
    // The scroll hint appears only when some units do not fit.
    if (units.size() > unitRows)
        lines.push_back("(units " + std::to_string(firstRow_ + 1) + "-" +
                        std::to_string(firstRow_ + unitRows) + " of " +
                        std::to_string(units.size()) +
                        ", the worst first; arrows, PgUp, PgDn, Home, End scroll)");
    live_->show(lines, width);
}

std::size_t PollMonitor::unitRowsOnScreen()
{
    // Status, header and a line for the units left out; one row spare for the cursor.
    const std::size_t rows = LiveTable::terminalRows();
    // Takes four rows for status, header, the hint and a spare: 24 rows leave 20 units; tiny
    // terminals still show one.
    return rows > 5 ? rows - 4 : 1;
}

void PollMonitor::press(TerminalKeys::Key key)
{
    const std::size_t page = unitRowsOnScreen();
    switch (key) {
    case TerminalKeys::Key::Up:
        firstRow_ = firstRow_ > 0 ? firstRow_ - 1 : 0;
        break;
    case TerminalKeys::Key::Down:
        // Down and PageDown are not bounded here; the next redraw clamps firstRow_.
        ++firstRow_;
        break;
    case TerminalKeys::Key::PageUp:
        firstRow_ = firstRow_ > page ? firstRow_ - page : 0;
        break;
    case TerminalKeys::Key::PageDown:
        firstRow_ += page;
        break;
    case TerminalKeys::Key::Home:
        firstRow_ = 0;
        break;
    case TerminalKeys::Key::End:
        // Kept within the table at the next drawing.
        firstRow_ = std::numeric_limits<std::size_t>::max();
        break;
    case TerminalKeys::Key::Left:
        firstColumn_ = firstColumn_ > 0 ? firstColumn_ - 1 : 0;
        break;
    case TerminalKeys::Key::Right:
        // With twelve scrolled columns the offset stops at 11, keeping at least one of them in
        // view.
        firstColumn_ = std::min(firstColumn_ + 1, scrolledColumns - 1);
        break;
    case TerminalKeys::Key::Quit:
        break;
    }
    // Every key, including Quit, redraws at once, past the throttle.
    redraw(true);
}

} // namespace trelvocli
