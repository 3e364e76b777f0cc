#pragma once

#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/UnitReading.h>
#include <chrono>
#include <cstddef>
#include <deque>
#include <string>

namespace trelvo {

// Keeps every unit report in a database without slowing the line: reports wait in memory and
// go in batched transactions about once a second, from pump() calls between engine steps.
// When the database cannot be reached (a PostgreSQL server restarting, a network outage) the
// reports keep waiting, up to a bound, while the connection is tried again with growing pauses.
class ReadingLog
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        // Reports held while the database cannot be reached; beyond it the oldest are dropped,
        // since the latest state of the line matters most.
        std::size_t capacity = 200000;
        // Reports per transaction, so that one write never holds the line for long.
        std::size_t batchSize = 500;
        Clock::duration interval = std::chrono::seconds(1);
        Clock::duration firstRetry = std::chrono::milliseconds(500);
        Clock::duration longestRetry = std::chrono::seconds(30);
    };

    explicit ReadingLog(std::string target, Settings settings);
    explicit ReadingLog(std::string target) : ReadingLog(std::move(target), Settings()) {}

    // Connects and makes the table when it is missing. The first connection must succeed, so
    // that a mistyped target is told at once; later losses are retried. False with the reason.
    bool open(std::string& error);

    void add(UnitReading reading);
    // Writes one batch when one is due: the interval since the last write has passed, or the
    // pause after a failure is over. Returns at once otherwise.
    void pump(Clock::time_point now);
    // Writes everything that waits, now (at the end of a run); true when nothing is left.
    bool flush();

    // When pump next has work, so that a caller's loop can sleep until then.
    Clock::time_point nextDue() const { return nextAttempt_; }
    std::size_t pending() const { return queue_.size(); }
    unsigned long long written() const { return written_; }
    unsigned long long dropped() const { return dropped_; }
    // False while the database is out of reach.
    bool connected() const { return database_.isOpen(); }

private:
    // One transaction of up to batchSize reports; false when it could not be written.
    bool writeBatch();

    std::string target_;
    Settings settings_;
    ReadingDatabase database_;
    std::deque<UnitReading> queue_;
    Clock::time_point nextAttempt_{};
    Clock::duration retryPause_;
    unsigned long long written_ = 0;
    unsigned long long dropped_ = 0;
};

} // namespace trelvo
