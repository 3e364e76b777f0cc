#pragma once

#include <string>
#include <tuple>

namespace trelvo {

// Where a trend's samples come from: a unit on a station's port. The window, which watches
// one line, leaves station and port empty.
struct TrendSource
{
    std::string station;
    std::string port;
    unsigned int unit = 0;

    bool operator<(const TrendSource& other) const
    {
        return std::tie(station, port, unit) < std::tie(other.station, other.port, other.unit);
    }
    bool operator==(const TrendSource& other) const
    {
        return std::tie(station, port, unit) == std::tie(other.station, other.port, other.unit);
    }
};

} // namespace trelvo
