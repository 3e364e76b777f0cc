#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct mosquitto;

// A real MQTT client of the test's own (libmosquitto) subscribed to every topic of a loopback
// broker, keeping what arrives. It subscribes again after each reconnection, so that a broker
// restarted under it is followed.
class MqttSubscriber
{
public:
    struct Message
    {
        std::string topic;
        std::string payload;
    };

    // Subscribed within a few seconds, or throws.
    MqttSubscriber(unsigned short port, const std::string& user = {},
                   const std::string& password = {});
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    std::optional<std::string> latest(const std::string& topic) const;
    // Each topic's last payload.
    std::map<std::string, std::string> latestAll() const;
    // Every payload of a topic, in the order they came.
    std::vector<std::string> payloads(const std::string& topic) const;
    // Forgets all that came so far.
    void forget();

private:
    void received(const Message& message);
    void connected();

    mosquitto* client_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
    bool subscribed_ = false;
};
