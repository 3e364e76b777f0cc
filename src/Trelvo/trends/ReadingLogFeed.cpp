#include "ReadingLogFeed.h"

#include <algorithm>

namespace trelvo {

bool ReadingLogFeed::open(const std::string& target, std::string& error)
{
    return database_.open(target, false, error);
}

std::optional<std::size_t> ReadingLogFeed::read(std::string& error)
{
    ReadingFilter filter;
    if (newest_)
        filter.since = *newest_ - lateRows;
    const auto rows = database_.read(filter, error);
    if (!rows)
        return std::nullopt;
    std::size_t added = 0;
    for (const UnitReading& row : *rows) {
        newest_ = newest_ ? std::max(*newest_, row.time) : row.time;
        // A unit going offline has no values to draw.
        if (row.hasRegisters &&
            history_.add({row.station, row.port, row.unit}, TrendSample::of(row)))
            ++added;
    }
    return added;
}

} // namespace trelvo
