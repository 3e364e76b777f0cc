/*
 * Implements every tick conversion. The truncating ones go through truncateToLow32, which
 * saturates what a 64-bit integer cannot hold before keeping the low 32 bits. The nearest-tick
 * rule rounds with lround.
 */
#include <Trelvo/receiver/ReceiverTicks.h>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Truncates toward zero into 64 bits and keeps the low 32. Values a 64-bit integer cannot hold
// (NaN, out of range) would be undefined to convert, so they saturate instead.
std::uint32_t truncateToLow32(double value)
{
    if (std::isnan(value))
        return 0;
    // As a double this constant is 2^63, the first value that no longer fits in int64.
    constexpr double limit = 9223372036854775807.0;
    std::int64_t whole = 0;
    if (value >= limit)
        whole = INT64_MAX;
    else if (value <= -limit)
        whole = INT64_MIN;
    else
        whole = static_cast<std::int64_t>(value);
    // Negative values wrap: -6.46 us is -1 tick, kept as 0xFFFFFFFF, which microsecondsToTicks
    // turns back into -1.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

} // namespace

double ticksToMicroseconds(unsigned int ticks)
{
    return truncateToLow32(ticks * microsecondsPerTick);
}

int microsecondsToTicks(double microseconds)
{
    return static_cast<int>(truncateToLow32(microseconds / microsecondsPerTick));
}

unsigned short microsecondsToNearestTicks(long long microseconds)
{
    // 516 us is 79.88 ticks, which rounds to 80.
    return static_cast<unsigned short>(
        std::lround(static_cast<double>(microseconds) / microsecondsPerTick));
}

int registerTicksToMicroseconds(int field)
{
    // A field of -1 is read as 65535 ticks, which is 423356 whole microseconds.
    return static_cast<int>(truncateToLow32(registerBits(field) * microsecondsPerTick));
}

std::string exactMicroseconds(unsigned short ticks)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ticks * microsecondsPerTick);
    std::string exact = text;
    // "516.80" becomes "516.8". "646.00" loses its zeros and then its point, giving "646", and 0
    // ticks gives "0".
    exact.erase(exact.find_last_not_of('0') + 1);
    if (exact.back() == '.')
        exact.pop_back();
    return exact;
}

unsigned short registerBits(int field)
{
    return static_cast<std::uint16_t>(field);
}
