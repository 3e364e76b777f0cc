/*
 * Keeps each source's samples in memory, sorted by time and trimmed by age and count, and answers
 * a trend chart's questions from them. add() keeps the order that the binary searches in nearest()
 * and the decimator rely on; lines() thins each of a source's eight lines through TrendDecimator,
 * with the chart's pixel columns as buckets.
 */
#include "TrendHistory.h"

#include "TrendDecimator.h"

#include <algorithm>

namespace trelvo {

bool TrendHistory::add(const TrendSource& source, const TrendSample& sample)
{
    std::deque<TrendSample>& kept = samples_[source];
    // Newer samples are appended; older ones go to their sorted place, and one at a time already
    // kept is refused with false.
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
        // Age is measured back from the newest kept sample: with age 60000 and newest 100000,
        // times before 40000 go; the newest itself always stays, so front() never runs on an empty
        // deque.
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
    // An unknown source gets a shared empty deque and, unlike in add(), is not added to the map.
    static const std::deque<TrendSample> none;
    const auto found = samples_.find(source);
    return found == samples_.end() ? none : found->second;
}

std::vector<TrendSource> TrendHistory::sources() const
{
    std::vector<TrendSource> all;
    all.reserve(samples_.size());
    // In the container's own order.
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
        // Sources without samples are skipped; the result is empty when all are.
        if (kept.empty())
            continue;
        span = span ? std::pair(std::min(span->first, kept.front().time),
                                std::max(span->second, kept.back().time))
                    : std::pair(kept.front().time, kept.back().time);
    }
    return span;
}

std::vector<TrendStore::Lines> TrendHistory::lines(const std::vector<TrendSource>& sources,
                                                   std::int64_t from, std::int64_t to,
                                                   int columns) const
{
    std::vector<Lines> all(sources.size());
    for (std::size_t source = 0; source < sources.size(); ++source)
        for (std::size_t index = 0; index < 4; ++index) {
            const std::deque<TrendSample>& kept = samples(sources[source]);
            // columns serve as the buckets, so each line has about two points per pixel column at
            // most.
            all[source][index] =
                TrendDecimator::points(kept, from, to, &TrendSample::sensors, index, columns);
            all[source][averageLines + index] =
                TrendDecimator::points(kept, from, to, &TrendSample::averages, index, columns);
        }
    return all;
}

std::vector<std::optional<TrendSample>>
TrendHistory::latest(const std::vector<TrendSource>& sources) const
{
    std::vector<std::optional<TrendSample>> newest;
    for (const TrendSource& source : sources) {
        const std::deque<TrendSample>& kept = samples(source);
        // One entry per source, in the given order, empty when the source has nothing.
        newest.push_back(kept.empty() ? std::nullopt : std::optional(kept.back()));
    }
    return newest;
}

std::optional<TrendSample> TrendHistory::nearest(const TrendSource& source, std::int64_t time) const
{
    const std::deque<TrendSample>& kept = samples(source);
    if (kept.empty())
        return std::nullopt;
    auto found = std::lower_bound(
        kept.begin(), kept.end(), time,
        [](const TrendSample& sample, std::int64_t at) { return sample.time < at; });
    // found is the first sample at or after time; the one before wins only when strictly closer,
    // so at 100 with samples at 90 and 110 the 110 is returned.
    if (found == kept.end() ||
        (found != kept.begin() && time - std::prev(found)->time < found->time - time))
        found = std::prev(found);
    return *found;
}

void TrendHistory::visit(const TrendSource& source, std::int64_t from, std::int64_t to,
                         const std::function<void(const TrendSample&)>& visit) const
{
    // Both ends are inclusive; every kept sample of the source is scanned.
    for (const TrendSample& sample : samples(source))
        if (sample.time >= from && sample.time <= to)
            visit(sample);
}

std::size_t TrendHistory::size() const
{
    std::size_t total = 0;
    // The samples of all sources together.
    for (const auto& entry : samples_)
        total += entry.second.size();
    return total;
}

} // namespace trelvo
