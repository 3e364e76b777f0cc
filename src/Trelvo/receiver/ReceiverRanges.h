#pragma once

// The values an operator may send, as the window's controls allow them. Times are in
// microseconds; in ticks they span the nearest ticks of these bounds.
struct ReceiverRange
{
    const char* name;
    long long minimum;
    long long maximum;

    bool contains(long long value) const { return value >= minimum && value <= maximum; }
};

namespace ReceiverRanges {

constexpr ReceiverRange inertia = {"inertia", 1, 10};
constexpr ReceiverRange threshold = {"threshold", 2, 255};
constexpr ReceiverRange pulseLength = {"pulse length", 7, 5000};
constexpr ReceiverRange deadTime = {"dead time", 7, 10000};
// Unit addresses on one line.
constexpr ReceiverRange unitAddress = {"unit", 1, 255};

// A time range in nearest ticks: pulse length 1..774, dead time 1..1548.
ReceiverRange inTicks(const ReceiverRange& microseconds);

} // namespace ReceiverRanges
