#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace trelvo {

// A kept reading's time: microseconds in 64 bits, which hold every date from 0001 to 9999
// (the system clock's nanoseconds reach only 1677 to 2262).
using ReadingTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

class TimeStamp
{
public:
    // The last instant a kept time can name: 9999-12-31T23:59:59.999999Z.
    static constexpr ReadingTime last{std::chrono::microseconds(253402300799999999)};
    // The current time as a reading keeps it.
    static ReadingTime readingNow()
    {
        return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    }
    // ISO 8601 in UTC with milliseconds, e.g. "2026-12-17T02:03:04.056Z".
    static std::string iso8601(ReadingTime when);
    // The clock's own time, to the microsecond it is in.
    static std::string iso8601(std::chrono::system_clock::time_point when)
    {
        return iso8601(std::chrono::floor<std::chrono::microseconds>(when));
    }
    static std::string now() { return iso8601(readingNow()); }
    // The same added to the end of text, which allocates nothing once text has the room: for
    // a time on each of many rows.
    static void appendIso8601(std::string& text, ReadingTime when);
    // The same to the microsecond, e.g. "2026-12-17T02:03:04.056789Z": the kept readings'
    // time, fine enough that two reports of one unit never share it.
    static std::string iso8601Microseconds(ReadingTime when);
    // Reads "YYYY-MM-DD", optionally followed by "T" or " " and "HH:MM", ":SS", ".ffffff" (up to
    // microseconds) and "Z", always as UTC, for any year from 0001 to 9999; empty for anything
    // else and for a time that does not exist.
    static std::optional<ReadingTime> parse(const std::string& text);
};

} // namespace trelvo
