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

int daysInMonth(int year, int month)
{
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap ? 29 : days[month - 1];
}

// Days from 1970-01-01 to a date of the Gregorian calendar from year 1 on, counted in whole
// 400-year eras (H. Hinnant's days_from_civil), so no library's range of years limits it.
long long daysSinceEpoch(int year, int month, int day)
{
    const int shiftedYear = month <= 2 ? year - 1 : year; // the year from March on
    const int era = shiftedYear / 400;
    const int yearOfEra = shiftedYear - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097LL + dayOfEra - 719468;
}

} // namespace

std::optional<TimeStamp::CalendarTime> TimeStamp::parseCalendar(const std::string& text)
{
    std::size_t at = 0;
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
    long long micros = 0;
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
    if (at != text.size() || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // Years 0001 to 9999 span less than 2^58 microseconds, so this sum cannot overflow; a leap
    // second is the next minute's first.
    const long long sinceEpoch =
        ((daysSinceEpoch(*year, *month, *day) * 24 + *hour) * 60 + *minute) * 60'000'000LL +
        *second * 1'000'000LL + micros;
    using std::chrono::microseconds;
    using Clock = std::chrono::system_clock;
    if (sinceEpoch < std::chrono::duration_cast<microseconds>(Clock::duration::min()).count())
        return CalendarTime{CalendarTime::Reach::BeforeClock, {}};
    if (sinceEpoch > std::chrono::duration_cast<microseconds>(Clock::duration::max()).count())
        return CalendarTime{CalendarTime::Reach::AfterClock, {}};
    return CalendarTime{CalendarTime::Reach::OnClock, Clock::time_point(microseconds(sinceEpoch))};
}

std::optional<std::chrono::system_clock::time_point> TimeStamp::parse(const std::string& text)
{
    const auto time = parseCalendar(text);
    if (!time || time->reach != CalendarTime::Reach::OnClock)
        return std::nullopt;
    return time->when;
}

} // namespace trelvo
