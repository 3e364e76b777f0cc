#pragma once

#include "TrendStore.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace trelvo {

// The samples of several sources, each in time order. Limits keep it bounded: samples older
// than the age before their source's newest, and beyond a count per source, are dropped.
class TrendHistory : public TrendStore
{
public:
    struct Limits
    {
        // Zero keeps every age.
        std::chrono::milliseconds age{0};
        // Zero keeps any count.
        std::size_t perSource = 0;
    };

    TrendHistory() = default;
    explicit TrendHistory(Limits limits) : limits_(limits) {}

    // A sample older than its source's newest goes into its place in time. A source reports
    // once per instant, as the reading log keeps it: a second sample of the same time is not
    // added, and false tells so.
    bool add(const TrendSource& source, const TrendSample& sample);
    // The source's samples, oldest first; empty for a source never seen.
    const std::deque<TrendSample>& samples(const TrendSource& source) const;
    std::vector<TrendSource> sources() const;
    // The times of the oldest and the newest sample of these sources; empty when they have none.
    std::optional<std::pair<std::int64_t, std::int64_t>>
    timeSpan(const std::vector<TrendSource>& sources) const override;
    // Thinned by TrendDecimator: every sample where there are few.
    std::vector<Lines> lines(const std::vector<TrendSource>& sources, std::int64_t from,
                             std::int64_t to, int columns) const override;
    std::vector<std::optional<TrendSample>>
    latest(const std::vector<TrendSource>& sources) const override;
    std::optional<TrendSample> nearest(const TrendSource& source, std::int64_t time) const override;
    void visit(const TrendSource& source, std::int64_t from, std::int64_t to,
               const std::function<void(const TrendSample&)>& visit) const override;
    std::size_t size() const;
    void clear() { samples_.clear(); }

private:
    Limits limits_;
    std::map<TrendSource, std::deque<TrendSample>> samples_;
};

} // namespace trelvo
