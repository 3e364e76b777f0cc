/*
 * Turns a unit reading into a trend sample: its time as milliseconds since the epoch, and its
 * three register arrays.
 */
#include "TrendSample.h"

#include <Trelvo/readings/UnitReading.h>
#include <chrono>

namespace trelvo {

TrendSample TrendSample::of(const UnitReading& reading)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    return {duration_cast<milliseconds>(reading.time.time_since_epoch()).count(),
            reading.configuration, reading.sensors, reading.averages};
}

} // namespace trelvo
