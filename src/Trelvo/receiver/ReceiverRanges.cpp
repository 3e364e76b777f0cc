/*
 * Converts a microsecond range to its nearest-tick bounds under the same name: pulse length
 * 7..5000 becomes 1..774.
 */
#include <Trelvo/receiver/ReceiverRanges.h>
#include <Trelvo/receiver/ReceiverTicks.h>

namespace ReceiverRanges {

ReceiverRange inTicks(const ReceiverRange& microseconds)
{
    return {microseconds.name, microsecondsToNearestTicks(microseconds.minimum),
            microsecondsToNearestTicks(microseconds.maximum)};
}

} // namespace ReceiverRanges
