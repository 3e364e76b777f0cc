/*
 * Formats a system_clock instant as UTC ISO 8601 text with milliseconds. gmtime_r supplies the
 * date and time fields, and the millisecond part is kept apart so it is always three digits.
 */
#include <TrelvoCli/TimeStamp.h>
#include <cstdio>
#include <ctime>

namespace trelvocli {

std::string TimeStamp::iso8601(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(when.time_since_epoch()).count();
    // Floor division, so instants before 1970 still get milliseconds in 0..999.
    long long seconds = sinceEpoch / 1000;
    long long millis = sinceEpoch % 1000;
    // For example, -1 ms gives seconds 0 and millis -1 after C++'s truncating division. The
    // correction makes that second -1 and millis 999, which prints as 1969-12-31T23:59:59.999Z.
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    const std::time_t wholeSeconds = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&wholeSeconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
    return text;
}

} // namespace trelvocli
