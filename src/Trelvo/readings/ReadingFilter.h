#pragma once

#include <Trelvo/readings/TimeStamp.h>
#include <optional>
#include <string>

namespace trelvo {

// Which kept readings to read back; an empty field matches everything.
struct ReadingFilter
{
    std::optional<std::string> station;
    std::optional<std::string> port;
    std::optional<unsigned int> unit;
    // At or after since, and before until.
    std::optional<ReadingTime> since;
    std::optional<ReadingTime> until;
};

} // namespace trelvo
