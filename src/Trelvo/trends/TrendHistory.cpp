#include "TrendHistory.h"

#include <algorithm>

namespace trelvo {

bool TrendHistory::add(const TrendSource& source, const TrendSample& sample)
{
    std::deque<TrendSample>& kept = samples_[source];
    if (kept.empty() || kept.back().time < sample.time) {
        kept.push_back(sample);
    } else {
        const auto place = std::lower_bound(
            kept.begin(), kept.end(), sample.time,
            [](const TrendSample& other, std::int64_t time) { return other.time < time; });
        if (place != kept.end() && place->time == sample.time)
            return false;
        kept.insert(place, sample);
    }
    if (limits_.age.count() > 0) {
        const std::int64_t oldest = kept.back().time - limits_.age.count();
        while (kept.front().time < oldest)
            kept.pop_front();
    }
    if (limits_.perSource > 0 && kept.size() > limits_.perSource)
        kept.erase(kept.begin(), kept.begin() + (kept.size() - limits_.perSource));
    return true;
}

const std::deque<TrendSample>& TrendHistory::samples(const TrendSource& source) const
{
    static const std::deque<TrendSample> none;
    const auto found = samples_.find(source);
    return found == samples_.end() ? none : found->second;
}

std::vector<TrendSource> TrendHistory::sources() const
{
    std::vector<TrendSource> all;
    all.reserve(samples_.size());
    for (const auto& entry : samples_)
        all.push_back(entry.first);
    return all;
}

std::optional<std::pair<std::int64_t, std::int64_t>>
TrendHistory::timeSpan(const std::vector<TrendSource>& sources) const
{
    std::optional<std::pair<std::int64_t, std::int64_t>> span;
    for (const TrendSource& source : sources) {
        const std::deque<TrendSample>& kept = samples(source);
        if (kept.empty())
            continue;
        span = span ? std::pair(std::min(span->first, kept.front().time),
                                std::max(span->second, kept.back().time))
                    : std::pair(kept.front().time, kept.back().time);
    }
    return span;
}

std::size_t TrendHistory::size() const
{
    std::size_t total = 0;
    for (const auto& entry : samples_)
        total += entry.second.size();
    return total;
}

} // namespace trelvo
