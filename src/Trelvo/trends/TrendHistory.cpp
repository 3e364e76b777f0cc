#include "TrendHistory.h"

#include <algorithm>

namespace trelvo {

void TrendHistory::add(const TrendSource& source, const TrendSample& sample)
{
    std::deque<TrendSample>& kept = samples_[source];
    if (kept.empty() || kept.back().time <= sample.time) {
        kept.push_back(sample);
    } else {
        const auto later = std::upper_bound(
            kept.begin(), kept.end(), sample.time,
            [](std::int64_t time, const TrendSample& other) { return time < other.time; });
        kept.insert(later, sample);
    }
    if (limits_.age.count() > 0) {
        const std::int64_t oldest = kept.back().time - limits_.age.count();
        while (kept.front().time < oldest)
            kept.pop_front();
    }
    if (limits_.perSource > 0 && kept.size() > limits_.perSource)
        kept.erase(kept.begin(), kept.begin() + (kept.size() - limits_.perSource));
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

std::size_t TrendHistory::size() const
{
    std::size_t total = 0;
    for (const auto& entry : samples_)
        total += entry.second.size();
    return total;
}

} // namespace trelvo
