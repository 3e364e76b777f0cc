/*
 * Picks a trend axis's tick times: the first step from an ascending list that gives fewer than
 * most intervals, then each of its local-time multiples from from to to.
 */
#include "TrendTimeTicks.h"

#include <QDateTime>
#include <array>

namespace trelvo {

namespace {

constexpr qint64 second = 1000;
constexpr qint64 minute = 60 * second;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;

constexpr std::array<qint64, 21> steps = {
    second,     2 * second, 5 * second,  10 * second, 15 * second, 30 * second, minute,
    2 * minute, 5 * minute, 10 * minute, 15 * minute, 30 * minute, hour,        2 * hour,
    3 * hour,   6 * hour,   12 * hour,   day,         2 * day,     7 * day,     30 * day};

} // namespace

std::vector<qint64> TrendTimeTicks::between(qint64 from, qint64 to, int most)
{
    std::vector<qint64> ticks;
    if (to <= from || most < 1)
        return ticks;
    qint64 step = steps.back();
    // First fit wins: for ten minutes and most 8, one minute gives 10, two minutes gives 5, so two
    // minutes.
    for (const qint64 candidate : steps)
        if ((to - from) / candidate < most) {
            step = candidate;
            break;
        }
    // Counted in local time, so hours and days fall on the clock's, not on UTC's.
    const qint64 offset = qint64(QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc()) * second;
    const qint64 local = from + offset;
    // Rounds up to the next multiple of step in local time, then back to UTC: with step 15
    // minutes, 10:07 local gives 10:15.
    qint64 tick = (local / step + (local % step != 0 ? 1 : 0)) * step - offset;
    for (; tick <= to; tick += step)
        ticks.push_back(tick);
    return ticks;
}

} // namespace trelvo
