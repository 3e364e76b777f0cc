#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace trelvo {

// The answer times of one unit: median, 95th percentile and maximum of all kept.
class LatencyStats
{
public:
    void add(std::chrono::microseconds latency) { latencies_.push_back(latency); }
    std::size_t count() const { return latencies_.size(); }
    // Nearest rank: the smallest time that share of the answers took no longer than; zero
    // without answers.
    std::chrono::microseconds percentile(double share) const;
    std::chrono::microseconds median() const { return percentile(0.5); }
    std::chrono::microseconds maximum() const { return percentile(1.0); }

private:
    std::vector<std::chrono::microseconds> latencies_;
};

} // namespace trelvo
