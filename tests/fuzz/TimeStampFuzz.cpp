// Time stamps from any text: what parses prints back (to the microsecond) as the fields it was
// read from and parses again to the same time, and every time the clock can hold prints to a
// text that parses back.
#include "FuzzCheck.h"

#include <Trelvo/readings/TimeStamp.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using trelvo::TimeStamp;

namespace {

// The printed form of an accepted text: its date, "T", its time with missing parts as zeros,
// and the first six digits of its fraction as microseconds.
std::string printedForm(const std::string& text)
{
    const bool hasTime = text.size() > 10 && (text[10] == 'T' || text[10] == ' ');
    const bool hasSeconds = hasTime && text.size() > 16 && text[16] == ':';
    std::string micros;
    if (hasSeconds && text.size() > 19 && text[19] == '.')
        for (std::size_t at = 20; at < text.size() && micros.size() < 6 && text[at] != 'Z'; ++at)
            micros += text[at];
    micros.resize(6, '0');
    return text.substr(0, 10) + "T" + (hasTime ? text.substr(11, 5) : "00:00") + ":" +
           (hasSeconds ? text.substr(17, 2) : "00") + "." + micros + "Z";
}

bool isLeapSecond(const std::string& text)
{
    return text.size() > 18 && text[16] == ':' && text.compare(17, 2, "60") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto parsed = TimeStamp::parse(text)) {
        const std::string printed = TimeStamp::iso8601Microseconds(*parsed);
        fuzzCheck(TimeStamp::parse(printed) == parsed, "a parsed time prints and parses back");
        // A leap second is the next minute's first, so only then do the fields move on.
        if (!isLeapSecond(text))
            fuzzCheck(printed == printedForm(text), "a parsed time prints as the fields read");
    }

    // Any time of the calendar, 0001 to 9999, prints and parses back to its millisecond and to
    // its microsecond.
    if (size >= sizeof(std::int64_t)) {
        std::int64_t ticks = 0;
        std::memcpy(&ticks, data, sizeof ticks);
        constexpr long long first = -62'135'596'800'000'000LL; // 0001-01-01T00:00:00Z
        constexpr long long last = 253'402'300'799'999'999LL;  // 9999-12-31T23:59:59.999999Z
        constexpr long long span = last - first + 1;
        long long offset = ticks % span;
        if (offset < 0)
            offset += span;
        const trelvo::ReadingTime when{std::chrono::microseconds(first + offset)};
        fuzzCheck(TimeStamp::parse(TimeStamp::iso8601(when)) ==
                      std::chrono::floor<std::chrono::milliseconds>(when),
                  "a printed time parses back to its millisecond");
        fuzzCheck(TimeStamp::parse(TimeStamp::iso8601Microseconds(when)) == when,
                  "a time printed to the microsecond parses back to it");
    }
    return 0;
}
