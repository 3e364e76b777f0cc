#pragma once

#include <Trelvo/feeds/BrokerAddress.h>
#include <Trelvo/feeds/BrokerEvent.h>
#include <Trelvo/feeds/LatestMessages.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;
struct ssl_st;

namespace trelvo {

// One connection to an MQTT broker, kept on a thread of its own: it connects, reconnects with
// a growing pause when the broker is away, and hands the broker the waiting messages (QoS 1,
// retained), at most maxInFlight unacknowledged at a time so that nothing grows while the
// broker is slow. The status topic says online while connected, and offline at the end or, as
// the last will, when the logger dies.
class MqttPublisher
{
public:
    struct Settings
    {
        BrokerAddress address;
        // The CA certificate of a TLS broker; empty for the system's authorities.
        std::string caFile;
        std::string statusTopic;
    };
    static constexpr std::size_t maxInFlight = 200;

    MqttPublisher(Settings settings, LatestMessages& messages);
    // Why OpenSSL cannot load a CA certificate from path (no such file, a folder, no
    // certificate in it), in OpenSSL's words; empty when it can.
    static std::string caFileProblem(const std::string& path);
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Says offline, hands over what waits as far as time allows, and disconnects; returns by
    // the deadline; false when the thread has not finished by then.
    bool end(std::chrono::steady_clock::time_point deadline);
    // The changes since the last call, oldest first.
    std::vector<BrokerEvent> takeEvents();

private:
    using Clock = std::chrono::steady_clock;

    void run();
    bool configure(mosquitto* client);
    void loopUntilStopped(mosquitto* client);
    void sayOfflineAndLeave(mosquitto* client);
    void publishWaiting(mosquitto* client);
    void connected(int result);
    // After the broker took the connection: online on the status topic, every topic again.
    void sayOnline(mosquitto* client);
    // The library's result worded for the operator: a TLS failure with OpenSSL's reason.
    std::string failureReason(int result);
    // An error the library logged, which for a TLS connection is OpenSSL's reason.
    void tlsFailed(ssl_st* connection, const char* logged);
    void acknowledged(int messageId);
    // A message the broker could never take: told once for its topic.
    void dropped(const std::string& topic, int result);
    // The connection is gone or never came: try again after the pause, which then grows.
    void lost(BrokerEvent::Kind kind, const std::string& reason);
    void note(BrokerEvent event);
    bool stopping();
    Clock::time_point deadline();

    const Settings settings_;
    LatestMessages& messages_;

    // The publisher's thread alone.
    bool socketOpen_ = false;
    bool connected_ = false;
    bool justConnected_ = false;
    bool everConnected_ = false;
    bool attempted_ = false;
    Clock::time_point socketOpenedAt_{};
    Clock::time_point nextAttempt_{};
    Clock::duration pause_{};
    std::set<int> inFlight_;
    std::optional<BrokerEvent::Kind> lastNoted_;
    std::set<std::string> droppedTopics_;
    // Why the last TLS connection failed, in OpenSSL's words.
    std::string tlsReason_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BrokerEvent> events_;
    bool stopping_ = false;
    bool finished_ = false;
    Clock::time_point deadline_{};
    std::thread thread_;
};

} // namespace trelvo
