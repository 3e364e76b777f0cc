#pragma once

#include <Trelvo/readings/UnitReading.h>

namespace trelvo {

// One unit's readings within one slice of time, reduced to what a pixel column of a chart
// shows: each register's lowest and highest value, and the last reading whole. The low and
// high readings carry the time of the slice's first reading.
struct ReadingSlice
{
    UnitReading low;
    UnitReading high;
    UnitReading last;
};

} // namespace trelvo
