#pragma once

#include <string>

namespace trelvo {

// A change in how the broker stands, told once per change and not per attempt; or messages
// left out, told once per topic.
struct BrokerEvent
{
    enum class Kind
    {
        Connected,
        Unreachable, // no connection, or it was lost
        Refused,     // the broker answered and said no (credentials, rights)
        Dropped      // a message no broker could take (its topic or payload), left out
    };
    Kind kind = Kind::Connected;
    // Why, for Unreachable, Refused and Dropped, in the library's words.
    std::string reason;
    // Connected again after a loss.
    bool again = false;
    // The topic whose messages are left out, for Dropped.
    std::string topic;
};

} // namespace trelvo
