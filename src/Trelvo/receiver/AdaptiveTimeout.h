#pragma once

#include <array>
#include <chrono>
#include <cstddef>

// The time an answer may take on one line, learnt from the answers themselves, the way TCP
// learns its retransmission time-out: twice the slowest of the recent answers, never
// below a floor (a scheduler's or a USB adapter's hiccup) and never above the ceiling the
// caller allows. Each lost answer doubles it, up to the ceiling, until an answer is measured
// again, so a line that became slower is not given up on. Until enough answers are known it
// starts from the line's own time (a few exchanges at its speed) plus the first answer's time,
// which holds whatever lies between the program and the line (a device server, a network).
class AdaptiveTimeout
{
public:
    using Duration = std::chrono::steady_clock::duration;

    // Answers remembered; the slowest of them sets the time-out.
    static constexpr std::size_t remembered = 16;
    static constexpr unsigned int slowestTimes = 2;
    static constexpr unsigned long long floorMilliseconds = 40;

    // lineTime: what the line itself needs for a few exchanges; zero keeps the ceiling until
    // enough answers are known.
    explicit AdaptiveTimeout(unsigned long long ceilingMilliseconds, Duration lineTime = {})
        : ceiling_(ceilingMilliseconds), lineTime_(lineTime)
    {}

    // The time-out for the next request: the ceiling until an answer was measured; then, until
    // as many answers as it remembers have been, the line's time plus the first answer's.
    unsigned long long milliseconds() const;
    // An answer to a request sent once: one sent again may be answering an earlier copy, so
    // its time says nothing (Karn's rule).
    void answered(Duration took);
    void lost();

private:
    unsigned long long ceiling_;
    Duration lineTime_;
    Duration first_{};
    std::array<Duration, remembered> recent_{};
    std::size_t measured_ = 0;
    unsigned int doublings_ = 0;
};
