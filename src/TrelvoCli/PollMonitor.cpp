/*
 * Shows poll results as they come in. Each report or silence becomes a CSV row. The unit table is
 * either redrawn in place, at most every 100 ms unless forced, or printed in full at each pass end
 * when output is not live. latest_ keeps the last reading per unit and is trimmed when the unit
 * count shrinks, while link state comes from the UnitLink list given at construction. render
 * bounds its rows by unitCount_, so setUnitCount is called after each search.
 */
#include <TrelvoCli/PollMonitor.h>
#include <TrelvoCli/RegisterText.h>
#include <TrelvoCli/TextTable.h>
#include <TrelvoCli/TimeStamp.h>
#include <algorithm>
#include <numeric>
#include <tuple>

namespace trelvocli {

namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(100);

std::vector<std::string> sensorFields(const Receiver& r)
{
    return {std::to_string(r.sensor0),    std::to_string(r.sensor1),
            std::to_string(r.sensor2),    std::to_string(r.sensor3),
            std::to_string(r.sensor0avg), std::to_string(r.sensor1avg),
            std::to_string(r.sensor2avg), std::to_string(r.sensor3avg)};
}

std::vector<std::string> configurationFields(const Receiver& r)
{
    return {RegisterText::value(r.scale), RegisterText::value(r.offset),
            RegisterText::microseconds(r.pulseWidth), RegisterText::microseconds(r.deadTime)};
}

// A unit that has never answered and never timed out is therefore "waiting", not offline.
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

// Converts a steady time to wall-clock time by subtracting its age from the current wall time, so
// a wall clock that jumped in between shifts the result.
std::chrono::system_clock::time_point wallClock(std::chrono::steady_clock::time_point when)
{
    const auto sinceThen = std::chrono::steady_clock::now() - when;
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceThen);
}

} // namespace

// A live table is made only when there is a table stream and live is true; otherwise passEnded
// prints the full table.
PollMonitor::PollMonitor(std::ostream* table, bool live, CsvTarget* csv,
                         const std::vector<UnitLink>& links)
    : table_(table),
      live_(table != nullptr && live ? std::make_unique<LiveTable>(*table) : nullptr), csv_(csv),
      links_(links)
{}

std::vector<std::string> PollMonitor::csvHeader()
{
    return {"time",     "unit",       "sensor0",    "sensor1",    "sensor2",
            "sensor3",  "sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg",
            "scale",    "offset",     "pulseWidth", "deadTime",   "online",
            "lastSeen", "answers",    "retries",    "timeOuts"};
}

void PollMonitor::setUnitCount(unsigned int count)
{
    unitCount_ = count;
    // Drops readings for units above the new count, e.g. a count of 3 erases units 4 and up, so a
    // smaller network shows no stale rows.
    latest_.erase(latest_.upper_bound(count), latest_.end());
    redraw(true);
}

void PollMonitor::report(unsigned int unit, const Receiver& receiver)
{
    latest_[unit] = receiver;
    writeCsv(unit, &receiver);
    redraw(false);
}

void PollMonitor::silent(unsigned int unit)
{
    ++silences_;
    writeCsv(unit, nullptr);
    redraw(false);
}

void PollMonitor::searchFailed()
{
    // A failed search counts as a silence like an unanswered unit.
    ++silences_;
    if (live_)
        live_->forget();
}

void PollMonitor::writeCsv(unsigned int unit, const Receiver* receiver)
{
    // Rows are written only for units within the link list, so unit 0 or any unit beyond the list
    // is skipped.
    if (csv_ == nullptr || unit == 0 || unit > links_.size())
        return;
    const UnitLink& link = links_[unit - 1];
    std::vector<std::string> row = {TimeStamp::now(), std::to_string(unit)};
    // A silent unit's row carries its link state only.
    const std::vector<std::string> values =
        receiver ? sensorFields(*receiver) : std::vector<std::string>(8);
    const std::vector<std::string> configuration =
        receiver ? configurationFields(*receiver) : std::vector<std::string>(4);
    row.insert(row.end(), values.begin(), values.end());
    row.insert(row.end(), configuration.begin(), configuration.end());
    // These follow the last five csvHeader columns: online, lastSeen, answers, retries, timeOuts.
    row.insert(row.end(), {link.online ? "1" : "0",
                           link.lastSeen ? TimeStamp::iso8601(wallClock(*link.lastSeen)) : "",
                           std::to_string(link.answers), std::to_string(link.retries),
                           std::to_string(link.timeOuts)});
    csv_->writeRow(row);
}

void PollMonitor::passEnded()
{
    ++passes_;
    // Without a table stream only the pass count advances.
    if (table_ == nullptr)
        return;
    if (live_) {
        redraw(true);
        return;
    }
    std::string text = "pass " + std::to_string(passes_) + " at " + TimeStamp::now() + '\n';
    for (const std::string& line : render(unitCount_))
        text += line + '\n';
    *table_ << text << std::flush;
}

void PollMonitor::finish()
{
    redraw(true);
}

std::vector<std::string> PollMonitor::render(std::size_t maxRows) const
{
    // Rows cover units that are both counted and linked, numbered from 1.
    std::vector<unsigned int> units(std::min<std::size_t>(unitCount_, links_.size()));
    std::iota(units.begin(), units.end(), 1u);
    // Too many units for the rows at hand: the worst come first, so that trouble shows.
    if (units.size() > maxRows) {
        // Orders offline units first, then more time-outs, then more retries, then the lower unit
        // number, e.g. offline unit 7 comes before online unit 2.
        const auto worse = [this](unsigned int a, unsigned int b) {
            const UnitLink& x = links_[a - 1];
            const UnitLink& y = links_[b - 1];
            return std::make_tuple(!isOffline(x), -static_cast<long long>(x.timeOuts),
                                   -static_cast<long long>(x.retries), a) <
                   std::make_tuple(!isOffline(y), -static_cast<long long>(y.timeOuts),
                                   -static_cast<long long>(y.retries), b);
        };
        std::stable_sort(units.begin(), units.end(), worse);
        units.resize(maxRows);
    }
    TextTable table({"unit", "state", "last seen", "answers", "retries", "time-outs", "sensor0",
                     "sensor1", "sensor2", "sensor3", "avg0", "avg1", "avg2", "avg3"});
    const auto now = std::chrono::steady_clock::now();
    for (const unsigned int unit : units) {
        const UnitLink& link = links_[unit - 1];
        std::vector<std::string> row = {std::to_string(unit),
                                        stateText(link),
                                        link.lastSeen ? age(now - *link.lastSeen) : "never",
                                        std::to_string(link.answers),
                                        std::to_string(link.retries),
                                        std::to_string(link.timeOuts)};
        // A unit with no reading yet gets only its link columns.
        if (const auto found = latest_.find(unit); found != latest_.end()) {
            for (std::string& field : sensorFields(found->second))
                row.push_back(std::move(field));
        }
        table.addRow(std::move(row));
    }
    std::vector<std::string> lines;
    const std::string text = table.render();
    // Splits the rendered text at newlines, and any text after the last newline is not kept.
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
    for (const UnitLink& link : links_)
        offline += isOffline(link) ? 1 : 0;
    // Status, header and a line for the units left out; one row spare for the cursor.
    const std::size_t rows = LiveTable::terminalRows();
    // For example, 24 terminal rows allow 20 unit rows, and a terminal of 5 rows or fewer still
    // gets one.
    const std::size_t unitRows = rows > 5 ? rows - 4 : 1;
    // The status shows the pass in progress, hence passes_ + 1.
    std::vector<std::string> lines = {"pass " + std::to_string(passes_ + 1) + "  units " +
                                      std::to_string(unitCount_) + "  offline " +
                                      std::to_string(offline)};
    const std::vector<std::string> table = render(unitRows);
    lines.insert(lines.end(), table.begin(), table.end());
    if (unitCount_ > unitRows)
        lines.push_back("(" + std::to_string(unitCount_ - unitRows) +
                        " more units; the worst are shown)");
    const std::size_t columns = LiveTable::terminalColumns();
    // Lines are held to one less than the terminal width, e.g. 79 on an 80-column terminal.
    live_->show(lines, columns > 1 ? columns - 1 : columns);
}

} // namespace trelvocli
