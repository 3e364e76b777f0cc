#pragma once

#include "TrendSample.h"

#include <QList>
#include <QPointF>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace trelvo {

// Thins one value of a source's samples to what a chart can show: a chart of a million points
// stalls, while one of a few thousand draws at once and looks the same.
class TrendDecimator
{
public:
    using Field = std::array<int, 4> TrendSample::*;

    // The points (x in milliseconds since the epoch) of (sample.*field)[index] from from to
    // to: every sample when there are at most two per bucket, else the lowest and the highest
    // of each of buckets equal time slices, in time order, so that no peak is lost, and the
    // first and last. The samples just outside the range come along, so that the line reaches
    // the chart's edges.
    static QList<QPointF> points(const std::deque<TrendSample>& samples, std::int64_t from,
                                 std::int64_t to, Field field, std::size_t index, int buckets);
};

} // namespace trelvo
