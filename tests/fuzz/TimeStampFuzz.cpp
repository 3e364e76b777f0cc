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
using Clock = std::chrono::system_clock;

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

    // Any time the clock holds, in whole milliseconds (and microseconds); the earliest ones
    // start in a millisecond the clock cannot hold, and that text must be refused rather than
    // wrap around.
    if (size >= sizeof(std::int64_t)) {
        std::int64_t ticks = 0;
        std::memcpy(&ticks, data, sizeof ticks);
        const Clock::time_point when{Clock::duration(ticks)};
        const auto millis = std::chrono::floor<std::chrono::milliseconds>(when.time_since_epoch());
        const bool holdable =
            millis >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::min());
        const auto parsed = TimeStamp::parse(TimeStamp::iso8601(when));
        fuzzCheck(holdable ? parsed == Clock::time_point(millis) : !parsed,
                  "a printed time parses back to its millisecond, if the clock can hold it");
        const auto micros = std::chrono::floor<std::chrono::microseconds>(when.time_since_epoch());
        const bool microsHoldable =
            micros >= std::chrono::duration_cast<std::chrono::microseconds>(Clock::duration::min());
        const auto parsedMicros = TimeStamp::parse(TimeStamp::iso8601Microseconds(when));
        fuzzCheck(microsHoldable ? parsedMicros == Clock::time_point(micros) : !parsedMicros,
                  "a time printed to the microsecond parses back to it, if the clock can hold it");
    }
    return 0;
}
