#pragma once

#include "TrendHistory.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <chrono>
#include <optional>
#include <string>

namespace trelvo {

// The rows of a reading log as trend samples: all of them at first, then those a logger adds
// while the log is watched, whether an SQLite file a running poll --db writes or a shared
// PostgreSQL server.
class ReadingLogFeed
{
public:
    // Loggers write in batches about once a second, each station by its own clock, so a row
    // may arrive with a time somewhat before the newest seen; rows this much older are read
    // again on every check, and those already held are skipped.
    static constexpr std::chrono::minutes lateRows{5};

    // Opens an existing log; false with the reason.
    bool open(const std::string& target, std::string& error);
    // Reads what has come since the last read (everything, the first time); the count of new
    // rows, or nothing with the reason in error.
    std::optional<std::size_t> read(std::string& error);
    const TrendHistory& history() const { return history_; }

private:
    ReadingDatabase database_;
    TrendHistory history_;
    std::optional<ReadingTime> newest_;
};

} // namespace trelvo
