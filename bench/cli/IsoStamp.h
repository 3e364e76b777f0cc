#pragma once

#include <cstdio>
#include <ctime>
#include <string>

// Milliseconds since the epoch of a poll CSV time stamp "YYYY-MM-DDTHH:MM:SS.mmmZ"; -1 if
// malformed.
inline double stampMilliseconds(const std::string& stamp)
{
    std::tm utc{};
    int millis = 0;
    if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                    &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &millis) != 7)
        return -1;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return static_cast<double>(timegm(&utc)) * 1000.0 + millis;
}
