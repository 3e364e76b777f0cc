/*
 * Wraps a libmosquitto client whose network loop runs on its own thread; the C callbacks get this
 * object as user data and forward into it. A successful connection leads to a subscription to "#",
 * the broker's acknowledgment sets subscribed_, and each message is appended under mutex_, which
 * every reader takes too. The constructor returns only after subscribed_ is set.
 */
#include "MqttSubscriber.h"

#include "Eventually.h"

#include <mosquitto.h>
#include <stdexcept>

MqttSubscriber::MqttSubscriber(unsigned short port, const std::string& user,
                               const std::string& password)
{
    mosquitto_lib_init();
    // A null client id makes libmosquitto choose a random one, which needs the clean session given
    // here.
    client_ = mosquitto_new(nullptr, true, this);
    if (client_ == nullptr)
        throw std::runtime_error("cannot make an MQTT client");
    if (!user.empty())
        mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    // Subscribing on each connection, not once, makes every reconnection subscribe again; a
    // refused connection never subscribes, so the constructor times out and throws.
    mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int result) {
        if (result == 0)
            static_cast<MqttSubscriber*>(self)->connected();
    });
    // Any acknowledgment sets subscribed_ and nothing resets it, so it stays true across
    // reconnections.
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
        auto* subscriber = static_cast<MqttSubscriber*>(self);
        const std::lock_guard<std::mutex> lock(subscriber->mutex_);
        subscriber->subscribed_ = true;
    });
    // The payload is copied with its length, so bytes after a zero byte are kept.
    mosquitto_message_callback_set(
        client_, [](mosquitto*, void* self, const mosquitto_message* message) {
            static_cast<MqttSubscriber*>(self)->received(
                {message->topic, std::string(static_cast<const char*>(message->payload),
                                             static_cast<std::size_t>(message->payloadlen))});
        });
    // Reconnection is retried every second, without back-off, so a restarted broker is found again
    // quickly.
    mosquitto_reconnect_delay_set(client_, 1, 1, false);
    // Connects with a 30-second keep-alive, starts the loop thread, then waits up to 10 seconds
    // for the acknowledgment.
    if (mosquitto_connect(client_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(client_) != MOSQ_ERR_SUCCESS ||
        !eventually(
            [this] {
                const std::lock_guard<std::mutex> lock(mutex_);
                return subscribed_;
            },
            std::chrono::seconds(10))) {
        mosquitto_destroy(client_);
        throw std::runtime_error("cannot subscribe on port " + std::to_string(port));
    }
}

MqttSubscriber::~MqttSubscriber()
{
    // Disconnecting first lets the loop thread end, and stopping without force waits for it before
    // the client is destroyed.
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, false);
    mosquitto_destroy(client_);
}

void MqttSubscriber::connected()
{
    // QoS 1 on "#" takes every topic of the broker.
    mosquitto_subscribe(client_, nullptr, "#", 1);
}

void MqttSubscriber::received(const Message& message)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
}

std::optional<std::string> MqttSubscriber::latest(const std::string& topic) const
{
    // The last payload in arrival order, or no value when the topic never came.
    const std::vector<std::string> all = payloads(topic);
    return all.empty() ? std::nullopt : std::optional<std::string>(all.back());
}

std::map<std::string, std::string> MqttSubscriber::latestAll() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::map<std::string, std::string> latest;
    // Later messages overwrite earlier ones, so each topic keeps its last arrival.
    for (const Message& message : messages_)
        latest[message.topic] = message.payload;
    return latest;
}

std::vector<std::string> MqttSubscriber::payloads(const std::string& topic) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> found;
    for (const Message& message : messages_)
        if (message.topic == topic)
            found.push_back(message.payload);
    return found;
}

void MqttSubscriber::forget()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only the kept messages go; the subscription stays and new ones keep arriving.
    messages_.clear();
}
