/*
 * Keeps one newest payload per topic in latest_, while order_ and waiting_ together hold each
 * waiting topic exactly once, since every push is guarded by an insert into waiting_; every method
 * works under the one mutex.
 */
#include <Trelvo/feeds/LatestMessages.h>

namespace trelvo {

void LatestMessages::put(const std::string& topic, std::string payload)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    latest_[topic] = std::move(payload);
    if (waiting_.insert(topic).second)
        order_.push_back(topic);
}

std::optional<LatestMessages::Message> LatestMessages::takeWaiting()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (order_.empty())
        return std::nullopt;
    Message message{std::move(order_.front()), {}};
    order_.pop_front();
    waiting_.erase(message.topic);
    // The payload is read at take time, so a put made after the topic was queued still goes out
    // with its newest payload.
    message.payload = latest_[message.topic];
    return message;
}

void LatestMessages::again(const std::string& topic)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Put at the front, so the topic that failed is handed over before any other; if it was put
    // again meanwhile it is already waiting and keeps that place.
    if (waiting_.insert(topic).second)
        order_.push_front(topic);
}

void LatestMessages::resendAll()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Known topics go out in the map's order, sorted by name, after any that were already waiting.
    for (const auto& [topic, payload] : latest_)
        if (waiting_.insert(topic).second)
            order_.push_back(topic);
}

std::size_t LatestMessages::waiting() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return order_.size();
}

} // namespace trelvo
