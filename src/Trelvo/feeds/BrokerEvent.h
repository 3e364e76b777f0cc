#pragma once

#include <string>

namespace trelvo {

// A change in how the broker stands, told once per change and not per attempt.
struct BrokerEvent
{
    enum class Kind
    {
        Connected,
        Unreachable, // no connection, or it was lost
        Refused      // the broker answered and said no (credentials, rights)
    };
    Kind kind = Kind::Connected;
    // Why, for Unreachable and Refused, in the library's words.
    std::string reason;
    // Connected again after a loss.
    bool again = false;
};

} // namespace trelvo
