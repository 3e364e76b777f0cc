/*
 * Takes a nearest-rank percentile over a copy of the kept times: rank = ceil(share × count),
 * clamped to 1..count, and picked with nth_element. Of 10 answers, share 0.5 picks the 5th
 * smallest and share 0.95 the 10th.
 */
#include <Trelvo/traffic/LatencyStats.h>
#include <algorithm>
#include <cmath>

namespace trelvo {

std::chrono::microseconds LatencyStats::percentile(double share) const
{
    if (latencies_.empty())
        return std::chrono::microseconds{0};
    // The copy lets nth_element reorder while the kept times stay untouched in a const method.
    auto sorted = latencies_;
    const auto rank =
        static_cast<std::size_t>(std::ceil(share * static_cast<double>(sorted.size())));
    const std::size_t index = std::clamp<std::size_t>(rank, 1, sorted.size()) - 1;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index),
                     sorted.end());
    return sorted[index];
}

} // namespace trelvo
