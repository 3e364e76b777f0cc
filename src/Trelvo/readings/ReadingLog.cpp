/*
 * Queues unit reports in memory and writes them to ReadingDatabase in batches. add() only queues,
 * pump() decides from the given time whether a batch is due, and flush() drains everything at
 * once. pump() and writeBatch() share nextAttempt_ and retryPause_: a failed write doubles the
 * pause up to longestRetry, a good one resets it. writeBatch() reopens a closed database before
 * writing, so a lost connection is retried on the next attempt.
 */
#include <Trelvo/readings/ReadingLog.h>
#include <algorithm>

namespace trelvo {

ReadingLog::ReadingLog(std::string target, Settings settings)
    : target_(std::move(target)), settings_(settings), retryPause_(settings.firstRetry)
{}

bool ReadingLog::open(std::string& error)
{
    return database_.open(target_, true, error);
}

void ReadingLog::add(UnitReading reading)
{
    if (settings_.capacity == 0) {
        ++dropped_;
        return;
    }
    // When full, the oldest report makes room: with capacity 2 and A, B queued, adding C leaves B,
    // C and dropped_ at 1.
    if (queue_.size() >= settings_.capacity) {
        queue_.pop_front();
        ++dropped_;
    }
    queue_.push_back(std::move(reading));
}

void ReadingLog::pump(Clock::time_point now)
{
    if (now < nextAttempt_)
        return;
    if (queue_.empty()) {
        nextAttempt_ = now + settings_.interval;
        return;
    }
    if (!writeBatch()) {
        nextAttempt_ = now + retryPause_;
        // With the default settings the pauses go 500 ms, 1 s, 2 s, 4 s and so on, then stay at 30
        // s.
        retryPause_ = std::min(retryPause_ * 2, settings_.longestRetry);
        return;
    }
    retryPause_ = settings_.firstRetry;
    // A backlog (after an outage) drains a batch per call; otherwise wait for the next second.
    nextAttempt_ = queue_.empty() ? now + settings_.interval : now;
}

bool ReadingLog::flush()
{
    while (!queue_.empty())
        if (!writeBatch())
            return false;
    return true;
}

bool ReadingLog::writeBatch()
{
    std::string error;
    if (!database_.isOpen() && !database_.open(target_, true, error))
        return false;
    const std::size_t count = std::min(queue_.size(), settings_.batchSize);
    if (!database_.write({queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count)})) {
        // Most likely the connection is gone; the next attempt starts with a fresh one.
        database_.close();
        return false;
    }
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
    written_ += count;
    return true;
}

} // namespace trelvo
