#pragma once

#include "TrendSample.h"
#include "TrendSource.h"

#include <QList>
#include <QPointF>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace trelvo {

// Where a trend chart's samples come from: the window's history in memory, or a reading log
// that is asked for just what the chart shows.
class TrendStore
{
public:
    // A source's eight lines: its four sensors, then their four running averages. x is in
    // milliseconds since the epoch.
    using Lines = std::array<QList<QPointF>, 8>;
    static constexpr std::size_t averageLines = 4;

    virtual ~TrendStore() = default;

    // The times of the oldest and the newest sample of these sources; empty when they have none.
    virtual std::optional<std::pair<std::int64_t, std::int64_t>>
    timeSpan(const std::vector<TrendSource>& sources) const = 0;
    // Each source's lines from from to to, thinned to about columns slices, each as its lowest
    // and highest value, so that no peak is lost. The samples just outside the range come
    // along, so that the lines reach the chart's edges.
    virtual std::vector<Lines> lines(const std::vector<TrendSource>& sources, std::int64_t from,
                                     std::int64_t to, int columns) const = 0;
    // Each source's newest sample, in the order of sources.
    virtual std::vector<std::optional<TrendSample>>
    latest(const std::vector<TrendSource>& sources) const = 0;
    // The source's sample nearest to time.
    virtual std::optional<TrendSample> nearest(const TrendSource& source,
                                               std::int64_t time) const = 0;
    // Hands the source's samples from from to to to visit, oldest first.
    virtual void visit(const TrendSource& source, std::int64_t from, std::int64_t to,
                       const std::function<void(const TrendSample&)>& visit) const = 0;
};

} // namespace trelvo
