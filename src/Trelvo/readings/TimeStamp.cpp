#include <Trelvo/readings/TimeStamp.h>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace trelvo {

namespace {

// The time with fractionDigits digits of its second (3 or 6).
std::string formatted(std::chrono::system_clock::time_point when, int fractionDigits)
{
    using namespace std::chrono;
    const long long perSecond = fractionDigits == 6 ? 1'000'000 : 1000;
    // The unit the instant is in, also before 1970 (a cast would round toward 1970).
    const long long sinceEpoch = fractionDigits == 6
                                     ? floor<microseconds>(when.time_since_epoch()).count()
                                     : floor<milliseconds>(when.time_since_epoch()).count();
    // Floor division, so instants before 1970 still get a fraction in 0..perSecond-1.
    long long seconds = sinceEpoch / perSecond;
    long long fraction = sinceEpoch % perSecond;
    if (fraction < 0) {
        fraction += perSecond;
        --seconds;
    }
    const std::time_t wholeSeconds = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&wholeSeconds, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%0*lldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, fractionDigits,
                  fraction);
    return text;
}

} // namespace

std::string TimeStamp::iso8601(std::chrono::system_clock::time_point when)
{
    return formatted(when, 3);
}

std::string TimeStamp::iso8601Microseconds(std::chrono::system_clock::time_point when)
{
    return formatted(when, 6);
}

namespace {

// Reads exactly count digits at text[at], moving at past them.
std::optional<int> digits(const std::string& text, std::size_t& at, std::size_t count)
{
    int value = 0;
    for (std::size_t end = at + count; at < end; ++at) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at])))
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    return value;
}

// Reads the separator then count digits when text continues with separator; fallback otherwise.
std::optional<int> field(const std::string& text, std::size_t& at, const char* separators,
                         std::size_t count)
{
    if (at >= text.size() || std::string(separators).find(text[at]) == std::string::npos)
        return 0;
    ++at;
    return digits(text, at, count);
}

} // namespace

std::optional<std::chrono::system_clock::time_point> TimeStamp::parse(const std::string& text)
{
    std::size_t at = 0;
    std::tm utc{};
    const auto year = digits(text, at, 4);
    const auto month = field(text, at, "-", 2);
    const auto day = field(text, at, "-", 2);
    if (!year || !month || !day || at != 10)
        return std::nullopt;
    const auto hour = field(text, at, "T ", 2);
    const auto minute = at == 10 ? std::optional<int>(0) : field(text, at, ":", 2);
    const auto second = at <= 13 ? std::optional<int>(0) : field(text, at, ":", 2);
    if (!hour || !minute || !second || at == 13)
        return std::nullopt;
    int micros = 0;
    if (at == 19 && at < text.size() && text[at] == '.') {
        ++at;
        std::size_t fraction = 0;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
            if (++fraction <= 6)
                micros = micros * 10 + (text[at] - '0');
        if (fraction == 0)
            return std::nullopt;
        for (; fraction < 6; ++fraction)
            micros *= 10;
    }
    if (at < text.size() && text[at] == 'Z')
        ++at;
    if (at != text.size() || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 60)
        return std::nullopt;
    utc.tm_year = *year - 1900;
    utc.tm_mon = *month - 1;
    utc.tm_mday = *day;
    utc.tm_hour = *hour;
    utc.tm_min = *minute;
    utc.tm_sec = *second;
    const std::time_t seconds = timegm(&utc);
    // timegm rolls 31 February over into March; such a date is no date.
    std::tm check{};
    gmtime_r(&seconds, &check);
    if (check.tm_mday != *day && *second != 60)
        return std::nullopt;
    // The clock counts nanoseconds in 64 bits, from 1677 to 2262: a time outside that would
    // overflow, so it is refused like any other time that does not exist.
    using std::chrono::microseconds;
    using Clock = std::chrono::system_clock;
    const long long sinceEpoch = static_cast<long long>(seconds) * 1'000'000 + micros;
    if (sinceEpoch < std::chrono::duration_cast<microseconds>(Clock::duration::min()).count() ||
        sinceEpoch > std::chrono::duration_cast<microseconds>(Clock::duration::max()).count())
        return std::nullopt;
    return Clock::time_point(microseconds(sinceEpoch));
}

} // namespace trelvo
