/*
 * Reduces one value of a time-sorted sample deque to the chart points of a time range. Few samples
 * are drawn as they are; many are cut into equal time buckets, each giving its lowest and highest
 * in time order, so peaks survive.
 */
#include "TrendDecimator.h"

#include <algorithm>

namespace trelvo {

QList<QPointF> TrendDecimator::points(const std::deque<TrendSample>& samples, std::int64_t from,
                                      std::int64_t to, Field field, std::size_t index, int buckets)
{
    const auto before = [](const TrendSample& sample, std::int64_t time) {
        return sample.time < time;
    };
    const auto after = [](std::int64_t time, const TrendSample& sample) {
        return time < sample.time;
    };
    // first ends as the earliest sample at or after from and last as the first after to; each then
    // widens by one so the line runs past the edges.
    auto first = std::lower_bound(samples.begin(), samples.end(), from, before);
    auto last = std::upper_bound(first, samples.end(), to, after);
    if (first != samples.begin())
        --first;
    if (last != samples.end())
        ++last;

    const auto point = [field, index](const TrendSample& sample) {
        return QPointF(static_cast<qreal>(sample.time), (sample.*field)[index]);
    };
    QList<QPointF> drawn;
    const auto count = last - first;
    // With no buckets or few enough samples, every one is drawn.
    if (buckets < 1 || count <= 2 * static_cast<std::ptrdiff_t>(buckets)) {
        drawn.reserve(count);
        std::transform(first, last, std::back_inserter(drawn), point);
        return drawn;
    }

    drawn.reserve(2 * buckets + 2);
    // Buckets are at least one millisecond wide.
    const double width = std::max<double>(1.0, static_cast<double>(to - from) / buckets);
    const auto bucketOf = [&](const TrendSample& sample) {
        // The clamp puts the samples outside the range into the first and last buckets.
        return std::clamp(static_cast<long long>((sample.time - from) / width), 0LL,
                          static_cast<long long>(buckets - 1));
    };
    // The line starts and ends where the data does, whatever the extremes of the first and
    // last buckets are.
    const auto add = [&](const TrendSample& sample) {
        const QPointF next = point(sample);
        // Equal consecutive points are dropped, so a start that is also an extreme is not drawn
        // twice.
        if (drawn.isEmpty() || drawn.back() != next)
            drawn.append(next);
    };
    add(*first);
    auto lowest = first;
    auto highest = first;
    const auto flush = [&] {
        // The earlier iterator goes first, keeping time order: values 5, 9, 2 at 10, 20, 30 ms
        // give the 9 at 20, then the 2 at 30.
        add(*std::min(lowest, highest));
        add(*std::max(lowest, highest));
    };
    const auto value = [field, index](auto sample) {
        return ((*sample).*field)[index];
    };
    long long bucket = bucketOf(*first);
    for (auto sample = first; sample != last; ++sample) {
        const long long own = bucketOf(*sample);
        if (own != bucket) {
            flush();
            bucket = own;
            // A new bucket starts from its own first sample.
            lowest = highest = sample;
        }
        if (value(sample) < value(lowest))
            lowest = sample;
        if (value(sample) > value(highest))
            highest = sample;
    }
    flush();
    add(*std::prev(last));
    return drawn;
}

} // namespace trelvo
