#pragma once

#include <array>
#include <cstdint>

namespace trelvo {

struct UnitReading;

// One unit report as a trend keeps it: its time and the twelve registers. Where it came from
// is kept once per source by the history, not in every sample.
struct TrendSample
{
    // Milliseconds since the epoch (UTC).
    std::int64_t time = 0;
    // Scale, offset, pulse width and dead time, as the unit holds them.
    std::array<int, 4> configuration{};
    std::array<int, 4> sensors{};
    std::array<int, 4> averages{};

    static TrendSample of(const UnitReading& reading);
};

} // namespace trelvo
