#include <Trelvo/receiver/AdaptiveTimeout.h>
#include <algorithm>

unsigned long long AdaptiveTimeout::milliseconds() const
{
    // A few answers say little about the slow ones: an early guess too short would lose an
    // answer, and its late arrival would spoil the exchange after it.
    if (measured_ < remembered)
        return ceiling_;
    const Duration slowest = *std::max_element(recent_.begin(), recent_.end());
    // Rounded up, so that an answer of a fraction of a millisecond still counts.
    const auto slowestMs = static_cast<unsigned long long>(
        std::chrono::ceil<std::chrono::milliseconds>(slowest).count());
    unsigned long long timeout = std::max(floorMilliseconds, slowestTimes * slowestMs);
    for (unsigned int i = 0; i < doublings_ && timeout < ceiling_; ++i)
        timeout *= 2;
    return std::min(timeout, ceiling_);
}

void AdaptiveTimeout::answered(Duration took)
{
    recent_[measured_ % remembered] = took;
    ++measured_;
    doublings_ = 0;
}

void AdaptiveTimeout::lost()
{
    // Past this many doublings any floor has met any ceiling.
    doublings_ = std::min(doublings_ + 1, 32u);
}
