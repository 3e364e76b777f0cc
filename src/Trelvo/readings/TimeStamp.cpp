#include <Trelvo/readings/TimeStamp.h>
#include <algorithm>
#include <string_view>

namespace trelvo {

namespace {

// The calendar by arithmetic (proleptic Gregorian, in eras of 400 years), so that a reading's
// time costs no call into the C library's time zone machinery: history converts one per row.
// Days since 1970-01-01 of a date; month and day may run past their end, as timegm() allows.
long long daysFromCivil(long long year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

struct CivilDate
{
    long long year;
    int month;
    int day;
};

CivilDate civilFromDays(long long days)
{
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shifted = (5 * dayOfYear + 2) / 153;
    const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month,
            static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1)};
}

// The days of a month: February has 29 in a leap year of the Gregorian rule.
int daysInMonth(long long year, int month)
{
    if (month == 2)
        return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0) ? 29 : 28;
    return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// Appends value with at least width characters as printf's "%0*lld" writes it: zeros after
// any minus sign.
void appendPadded(std::string& text, long long value, int width)
{
    if (value < 0) {
        text += '-';
        --width;
    }
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : value;
    char digits[24];
    int count = 0;
    for (unsigned long long rest = magnitude; count == 0 || rest > 0; rest /= 10)
        digits[count++] = static_cast<char>('0' + rest % 10);
    if (count < width)
        text.append(static_cast<std::size_t>(width - count), '0');
    while (count > 0)
        text += digits[--count];
}

// Writes the count last digits of value (not negative) at out.
void putDigits(char* out, long long value, int count)
{
    for (int at = count - 1; at >= 0; --at, value /= 10)
        out[at] = static_cast<char>('0' + value % 10);
}

// The time with fractionDigits digits of its second (3 or 6), added to the end of text.
// value / divisor rounded down, and what is left (0 to divisor - 1).
long long floorDivide(long long value, long long divisor, long long& remainder)
{
    long long quotient = value / divisor;
    remainder = value % divisor;
    if (remainder < 0) {
        remainder += divisor;
        --quotient;
    }
    return quotient;
}

void appendFormatted(std::string& text, ReadingTime when, int fractionDigits)
{
    using namespace std::chrono;
    const long long perSecond = fractionDigits == 6 ? 1'000'000 : 1000;
    // The unit the instant is in, also before 1970 (a cast would round toward 1970).
    const long long sinceEpoch = fractionDigits == 6
                                     ? when.time_since_epoch().count()
                                     : floor<milliseconds>(when.time_since_epoch()).count();
    // Floor division, so instants before 1970 still get a fraction in 0..perSecond-1.
    long long fraction = 0;
    long long secondOfDay = 0;
    const long long seconds = floorDivide(sinceEpoch, perSecond, fraction);
    const long long days = floorDivide(seconds, 86400, secondOfDay);
    const CivilDate date = civilFromDays(days);
    appendPadded(text, date.year, 4);
    // Everything after the year has a fixed width.
    char rest[] = "-MM-DDTHH:MM:SS.ffffffZ";
    putDigits(rest + 1, date.month, 2);
    putDigits(rest + 4, date.day, 2);
    putDigits(rest + 7, secondOfDay / 3600, 2);
    putDigits(rest + 10, secondOfDay / 60 % 60, 2);
    putDigits(rest + 13, secondOfDay % 60, 2);
    putDigits(rest + 16, fraction, fractionDigits);
    rest[16 + fractionDigits] = 'Z';
    text.append(rest, static_cast<std::size_t>(17 + fractionDigits));
}

std::string formatted(ReadingTime when, int fractionDigits)
{
    std::string text;
    text.reserve(32);
    appendFormatted(text, when, fractionDigits);
    return text;
}

} // namespace

std::string TimeStamp::iso8601(ReadingTime when)
{
    return formatted(when, 3);
}

void TimeStamp::appendIso8601(std::string& text, ReadingTime when)
{
    appendFormatted(text, when, 3);
}

std::string TimeStamp::iso8601Microseconds(ReadingTime when)
{
    return formatted(when, 6);
}

namespace {

// A decimal digit, as std::isdigit tells in any locale, without its call: history reads a time
// on every row.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads exactly count digits at text[at], moving at past them.
std::optional<int> digits(const std::string& text, std::size_t& at, std::size_t count)
{
    int value = 0;
    for (std::size_t end = at + count; at < end; ++at) {
        if (at >= text.size() || !isDigit(text[at]))
            return std::nullopt;
        value = value * 10 + (text[at] - '0');
    }
    return value;
}

// Reads the separator then count digits when text continues with separator; fallback otherwise.
std::optional<int> field(const std::string& text, std::size_t& at, std::string_view separators,
                         std::size_t count)
{
    if (at >= text.size() ||
        std::none_of(separators.begin(), separators.end(), [&](char c) { return c == text[at]; }))
        return 0;
    ++at;
    return digits(text, at, count);
}

// The digits of a second's fraction from at, as microseconds (digits past the sixth are
// read and dropped); nothing without a digit.
std::optional<long long> fractionOf(const std::string& text, std::size_t& at)
{
    long long micros = 0;
    std::size_t fraction = 0;
    for (; at < text.size() && isDigit(text[at]); ++at)
        if (++fraction <= 6)
            micros = micros * 10 + (text[at] - '0');
    if (fraction == 0)
        return std::nullopt;
    for (; fraction < 6; ++fraction)
        micros *= 10;
    return micros;
}

} // namespace

std::optional<ReadingTime> TimeStamp::parse(const std::string& text)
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
    const std::optional<long long> micros = at == 19 && at < text.size() && text[at] == '.'
                                                ? fractionOf(text, ++at)
                                                : std::optional<long long>(0);
    if (!micros)
        return std::nullopt;
    if (at < text.size() && text[at] == 'Z')
        ++at;
    if (at != text.size() || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
        *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // Years 0001 to 9999 span less than 2^58 microseconds, so this sum cannot overflow; a leap
    // second is the next minute's first.
    const long long sinceEpoch =
        ((daysFromCivil(*year, *month, *day) * 24 + *hour) * 60 + *minute) * 60'000'000LL +
        *second * 1'000'000LL + *micros;
    return ReadingTime(std::chrono::microseconds(sinceEpoch));
}

} // namespace trelvo
