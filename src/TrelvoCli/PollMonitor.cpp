#include <TrelvoCli/PollMonitor.h>
#include <TrelvoCli/RegisterText.h>
#include <TrelvoCli/TextTable.h>
#include <TrelvoCli/TimeStamp.h>
#include <algorithm>
#include <cstdio>

namespace trelvocli {

namespace {

std::vector<std::string> sensorFields(const Receiver& r)
{
    return {std::to_string(r.sensor0),    std::to_string(r.sensor1),
            std::to_string(r.sensor2),    std::to_string(r.sensor3),
            std::to_string(r.sensor0avg), std::to_string(r.sensor1avg),
            std::to_string(r.sensor2avg), std::to_string(r.sensor3avg)};
}

std::string age(std::chrono::steady_clock::duration elapsed)
{
    const double seconds = std::chrono::duration<double>(elapsed).count();
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s ago", seconds);
    return text;
}

} // namespace

PollMonitor::PollMonitor(std::ostream* table, bool live, CsvWriter* csv)
    : table_(table), live_(live), csv_(csv)
{
    if (csv_) {
        std::vector<std::string> header = {"time",       "unit",       "sensor0",    "sensor1",
                                           "sensor2",    "sensor3",    "sensor0avg", "sensor1avg",
                                           "sensor2avg", "sensor3avg", "scale",      "offset",
                                           "pulseWidth", "deadTime"};
        csv_->writeRow(header);
    }
}

void PollMonitor::setUnitCount(unsigned int count)
{
    units_.erase(units_.upper_bound(count), units_.end());
    for (unsigned int unit = 1; unit <= count; ++unit)
        units_[unit];
    redraw();
}

void PollMonitor::report(unsigned int unit, const Receiver& receiver)
{
    UnitState& state = units_[unit];
    state.last = receiver;
    state.lastSeen = std::chrono::steady_clock::now();
    state.online = true;
    if (csv_) {
        std::vector<std::string> row = {TimeStamp::now(), std::to_string(unit)};
        for (std::string& field : sensorFields(receiver))
            row.push_back(std::move(field));
        for (const std::string& field :
             {RegisterText::value(receiver.scale), RegisterText::value(receiver.offset),
              RegisterText::microseconds(receiver.pulseWidth),
              RegisterText::microseconds(receiver.deadTime)})
            row.push_back(field);
        csv_->writeRow(row);
    }
    redraw();
}

void PollMonitor::timeOut(unsigned int unit)
{
    UnitState& state = units_[unit];
    ++state.timeOuts;
    ++timeOuts_;
    state.online = false;
    // The time-out was just explained on the terminal below the table: draw afresh under it.
    drawnLines_ = 0;
    redraw();
}

void PollMonitor::passEnded()
{
    ++passes_;
    if (table_ == nullptr || live_) {
        redraw();
        return;
    }
    *table_ << "pass " << passes_ << " at " << TimeStamp::now() << '\n' << render() << std::flush;
}

std::string PollMonitor::render() const
{
    TextTable table({"unit", "state", "last seen", "time-outs", "sensor0", "sensor1", "sensor2",
                     "sensor3", "avg0", "avg1", "avg2", "avg3"});
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [unit, state] : units_) {
        std::vector<std::string> row = {
            std::to_string(unit),
            state.online ? "online" : (state.timeOuts > 0 ? "offline" : "waiting"),
            state.lastSeen ? age(now - *state.lastSeen) : "never", std::to_string(state.timeOuts)};
        if (state.last) {
            for (std::string& field : sensorFields(*state.last))
                row.push_back(std::move(field));
        }
        table.addRow(std::move(row));
    }
    return table.render();
}

void PollMonitor::redraw()
{
    if (table_ == nullptr || !live_)
        return;
    // Back to the first line of the previous drawing, which is then cleared to the end.
    if (drawnLines_ > 0)
        *table_ << "\x1b[" << drawnLines_ << "F\x1b[J";
    const std::string status = "pass " + std::to_string(passes_ + 1) + "  time-outs " +
                               std::to_string(timeOuts_) + "  " + TimeStamp::now() + "\n";
    const std::string text = status + render();
    *table_ << text << std::flush;
    drawnLines_ = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace trelvocli
