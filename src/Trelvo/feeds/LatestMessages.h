#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace trelvo {

// The newest message of every topic, and the topics whose newest message the broker has not
// been given yet, oldest first. A topic put again while it waits keeps its place and only its
// newest payload goes out, so what waits for a broker that is away is one message per topic.
// Shared by the line's thread, which puts, and the publisher's, which takes.
class LatestMessages
{
public:
    struct Message
    {
        std::string topic;
        std::string payload;
    };

    void put(const std::string& topic, std::string payload);
    std::optional<Message> takeWaiting();
    // A topic taken that could not be handed over waits again, with its newest payload.
    void again(const std::string& topic);
    // After a reconnection: every topic goes out again, since a broker that restarted may have
    // lost what it retained.
    void resendAll();
    std::size_t waiting() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> latest_;
    std::deque<std::string> order_;
    std::set<std::string> waiting_;
};

} // namespace trelvo
