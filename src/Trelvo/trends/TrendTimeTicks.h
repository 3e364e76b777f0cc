#pragma once

#include <QtGlobal>
#include <vector>

namespace trelvo {

// Where a trend's time axis marks its ticks: on round local times (whole seconds, minutes,
// hours or days, in steps of 1, 2, 5, 10, 15 or 30 of them), whatever odd range a zoom left.
class TrendTimeTicks
{
public:
    // The ticks from from to to (milliseconds since the epoch), at most most of them.
    static std::vector<qint64> between(qint64 from, qint64 to, int most);
};

} // namespace trelvo
