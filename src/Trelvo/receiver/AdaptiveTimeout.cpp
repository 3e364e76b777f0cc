#include <Trelvo/receiver/AdaptiveTimeout.h>
#include <algorithm>

namespace {

// Rounded up, so that an answer of a fraction of a millisecond still counts.
unsigned long long roundedUp(AdaptiveTimeout::Duration time)
{
    return static_cast<unsigned long long>(
        std::chrono::ceil<std::chrono::milliseconds>(time).count());
}

} // namespace

unsigned long long AdaptiveTimeout::milliseconds() const
{
    // A few answers say little about the slow ones: an early guess too short would lose an
    // answer, and its late arrival would spoil the exchange after it. The line's time plus
    // the first round trip is a guess with room for several answers' worth of delay.
    const bool fewKnown = measured_ < remembered;
    if (fewKnown && (measured_ == 0 || lineTime_ == Duration::zero()))
        return ceiling_;
    const auto known =
        recent_.begin() + static_cast<std::ptrdiff_t>(std::min(measured_, remembered));
    const unsigned long long slowestMs = roundedUp(*std::max_element(recent_.begin(), known));
    unsigned long long timeout = std::max(floorMilliseconds, slowestTimes * slowestMs);
    if (fewKnown)
        timeout = std::max(timeout, roundedUp(lineTime_ + first_));
    for (unsigned int i = 0; i < doublings_ && timeout < ceiling_; ++i)
        timeout *= 2;
    return std::min(timeout, ceiling_);
}

void AdaptiveTimeout::answered(Duration took)
{
    if (measured_ == 0)
        first_ = took;
    recent_[measured_ % remembered] = took;
    ++measured_;
    doublings_ = 0;
}

void AdaptiveTimeout::lost()
{
    // Past this many doublings any floor has met any ceiling.
    doublings_ = std::min(doublings_ + 1, 32u);
}
