#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace trelvo {

class TimeStamp
{
public:
    // ISO 8601 in UTC with milliseconds, e.g. "2026-12-17T02:03:04.056Z".
    static std::string iso8601(std::chrono::system_clock::time_point when);
    static std::string now() { return iso8601(std::chrono::system_clock::now()); }
    // The same added to the end of text, which allocates nothing once text has the room: for
    // a time on each of many rows.
    static void appendIso8601(std::string& text, std::chrono::system_clock::time_point when);
    // The same to the microsecond, e.g. "2026-12-17T02:03:04.056789Z": the kept readings'
    // time, fine enough that two reports of one unit never share it.
    static std::string iso8601Microseconds(std::chrono::system_clock::time_point when);
    // Reads "YYYY-MM-DD", optionally followed by "T" or " " and "HH:MM", ":SS", ".ffffff" (up to
    // microseconds) and "Z", always as UTC; empty for anything else and for a time the clock
    // cannot hold (it counts nanoseconds in 64 bits, from 1677 to 2262).
    static std::optional<std::chrono::system_clock::time_point> parse(const std::string& text);

    // A time of the calendar, which the clock may not reach: before its first instant, on it
    // (when is then that instant), or after its last.
    struct CalendarTime
    {
        enum class Reach
        {
            BeforeClock,
            OnClock,
            AfterClock
        };
        Reach reach = Reach::OnClock;
        std::chrono::system_clock::time_point when;
    };
    // Reads what parse() reads, for any year from 0001 to 9999; empty for a time that does not
    // exist.
    static std::optional<CalendarTime> parseCalendar(const std::string& text);
};

} // namespace trelvo
