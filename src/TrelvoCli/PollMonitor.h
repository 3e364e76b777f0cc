#pragma once

#include <Trelvo/receiver/Receiver.h>
#include <TrelvoCli/CsvWriter.h>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace trelvocli {

// What poll shows: per unit its latest values, whether it answered last time, how long ago it
// was last heard and how often it failed to answer. A CSV line per unit report; the table
// either redrawn in place on a terminal or printed after every pass.
class PollMonitor
{
public:
    // table: null when stdout carries the CSV lines. live: redraw the table in place.
    PollMonitor(std::ostream* table, bool live, CsvWriter* csv);

    void setUnitCount(unsigned int count);
    void report(unsigned int unit, const Receiver& receiver);
    void timeOut(unsigned int unit);
    void passEnded();
    unsigned int passes() const { return passes_; }
    unsigned int timeOuts() const { return timeOuts_; }

private:
    struct UnitState
    {
        std::optional<Receiver> last;
        std::optional<std::chrono::steady_clock::time_point> lastSeen;
        unsigned int timeOuts = 0;
        bool online = false;
    };

    std::string render() const;
    void redraw();

    std::ostream* table_;
    bool live_;
    CsvWriter* csv_;
    std::map<unsigned int, UnitState> units_;
    unsigned int passes_ = 0;
    unsigned int timeOuts_ = 0;
    std::size_t drawnLines_ = 0;
};

} // namespace trelvocli
