#include <Trelvo/feeds/MqttPublisher.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mosquitto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <utility>

namespace trelvo {

namespace {

using namespace std::chrono_literals;

// How long the thread looks at the socket before it looks for new messages: the most a
// report waits on a quiet connection.
constexpr int loopWaitMs = 10;
constexpr auto firstPause = 500ms;
constexpr auto longestPause = 30s;
// A broker that takes the connection but does not answer it is as good as away.
constexpr auto connectAnswerLimit = 10s;
constexpr int keepAliveSeconds = 15;
constexpr char online[] = "online";
constexpr char offline[] = "offline";

// OpenSSL's reason for the oldest error it holds, as it words it; the queue is emptied.
std::string openSslReason()
{
    const unsigned long error = ERR_get_error();
    ERR_clear_error();
    // A file that cannot be opened is an error of the system, with errno as its reason.
    if (ERR_SYSTEM_ERROR(error))
        return std::strerror(static_cast<int>(ERR_GET_REASON(error)));
    const char* reason = ERR_reason_error_string(error);
    return reason != nullptr ? reason : "no reason given";
}

std::string reasonOf(int result)
{
    return result == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(result);
}

void initialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

MqttPublisher* publisherOf(void* self)
{
    return static_cast<MqttPublisher*>(self);
}

} // namespace

MqttPublisher::MqttPublisher(Settings settings, LatestMessages& messages)
    : settings_(std::move(settings)), messages_(messages), pause_(firstPause)
{
    initialiseLibrary();
    thread_ = std::thread([this] { run(); });
}

std::string MqttPublisher::caFileProblem(const std::string& path)
{
    std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()),
                                                         SSL_CTX_free);
    ERR_clear_error();
    if (context && SSL_CTX_load_verify_locations(context.get(), path.c_str(), nullptr) == 1)
        return {};
    return openSslReason();
}

MqttPublisher::~MqttPublisher()
{
    end(Clock::now());
    thread_.join();
}

bool MqttPublisher::end(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopping_) {
        stopping_ = true;
        deadline_ = deadline;
        changed_.notify_all();
    }
    return changed_.wait_until(lock, deadline, [this] { return finished_; });
}

std::vector<BrokerEvent> MqttPublisher::takeEvents()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(events_, {});
}

MqttPublisher::Clock::time_point MqttPublisher::deadline()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return deadline_;
}

bool MqttPublisher::stopping()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
}

void MqttPublisher::note(BrokerEvent event)
{
    // Drops are no change of the broker's state: they neither repeat nor hide one.
    if (event.kind != BrokerEvent::Kind::Dropped) {
        if (lastNoted_ == event.kind)
            return;
        lastNoted_ = event.kind;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
}

void MqttPublisher::run()
{
    mosquitto* client = mosquitto_new(nullptr, true, this);
    if (client == nullptr) {
        note({BrokerEvent::Kind::Unreachable, reasonOf(MOSQ_ERR_ERRNO), false, {}});
    } else {
        if (configure(client))
            loopUntilStopped(client);
        mosquitto_destroy(client);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

bool MqttPublisher::configure(mosquitto* client)
{
    const BrokerAddress& address = settings_.address;
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The callbacks only take note: the library holds its own locks while it calls them.
    mosquitto_connect_callback_set(
        client, [](mosquitto*, void* self, int result) { publisherOf(self)->connected(result); });
    mosquitto_publish_callback_set(client, [](mosquitto*, void* self, int messageId) {
        publisherOf(self)->acknowledged(messageId);
    });
    mosquitto_log_callback_set(
        client, [](mosquitto* logging, void* self, int level, const char* text) {
            if (level == MOSQ_LOG_ERR)
                publisherOf(self)->tlsFailed(static_cast<SSL*>(mosquitto_ssl_get(logging)), text);
        });
    int result = mosquitto_will_set(client, settings_.statusTopic.c_str(),
                                    static_cast<int>(std::strlen(offline)), offline, 1, true);
    if (result == MOSQ_ERR_SUCCESS && !address.user.empty())
        result = mosquitto_username_pw_set(client, address.user.c_str(),
                                           address.password ? address.password->c_str() : nullptr);
    if (result == MOSQ_ERR_SUCCESS && address.tls)
        result = settings_.caFile.empty() ? mosquitto_tls_set(client, nullptr, "/etc/ssl/certs",
                                                              nullptr, nullptr, nullptr)
                                          : mosquitto_tls_set(client, settings_.caFile.c_str(),
                                                              nullptr, nullptr, nullptr, nullptr);
    if (result != MOSQ_ERR_SUCCESS) {
        note({BrokerEvent::Kind::Unreachable, reasonOf(result), false, {}});
        return false;
    }
    return true;
}

void MqttPublisher::loopUntilStopped(mosquitto* client)
{
    // A connection under way at the end, or not yet tried in a run that ends at once, may still
    // take what waits, within the deadline.
    while (!stopping() ||
           ((!attempted_ || (socketOpen_ && !connected_)) && Clock::now() < deadline())) {
        const auto now = Clock::now();
        if (!socketOpen_) {
            if (now < nextAttempt_) {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait_until(lock, nextAttempt_, [this] { return stopping_; });
                continue;
            }
            const int result =
                attempted_ ? mosquitto_reconnect_async(client)
                           : mosquitto_connect_async(client, settings_.address.host.c_str(),
                                                     settings_.address.port, keepAliveSeconds);
            attempted_ = true;
            if (result != MOSQ_ERR_SUCCESS) {
                lost(BrokerEvent::Kind::Unreachable, failureReason(result));
                continue;
            }
            socketOpen_ = true;
            socketOpenedAt_ = now;
        }
        const int result = mosquitto_loop(client, loopWaitMs, 1);
        if (result == MOSQ_ERR_CONN_REFUSED) {
            lost(BrokerEvent::Kind::Refused, {});
        } else if (result != MOSQ_ERR_SUCCESS) {
            lost(BrokerEvent::Kind::Unreachable, failureReason(result));
        } else if (!connected_ && now - socketOpenedAt_ > connectAnswerLimit) {
            // The next attempt closes this socket.
            lost(BrokerEvent::Kind::Unreachable, "no answer to the connection");
        } else if (connected_) {
            if (justConnected_)
                sayOnline(client);
            publishWaiting(client);
        }
    }
    sayOfflineAndLeave(client);
}

void MqttPublisher::sayOfflineAndLeave(mosquitto* client)
{
    if (!connected_)
        return;
    const Clock::time_point until = deadline();
    if (justConnected_)
        sayOnline(client);
    publishWaiting(client);
    int offlineId = 0;
    if (mosquitto_publish(client, &offlineId, settings_.statusTopic.c_str(),
                          static_cast<int>(std::strlen(offline)), offline, 1,
                          true) == MOSQ_ERR_SUCCESS) {
        inFlight_.insert(offlineId);
        while (connected_ && inFlight_.count(offlineId) > 0 && Clock::now() < until)
            if (mosquitto_loop(client, 1, 1) != MOSQ_ERR_SUCCESS)
                return;
    }
    // A clean DISCONNECT, so that the broker does not send the will as well.
    if (mosquitto_disconnect(client) == MOSQ_ERR_SUCCESS)
        mosquitto_loop(client, 1, 1);
}

void MqttPublisher::publishWaiting(mosquitto* client)
{
    while (inFlight_.size() < maxInFlight) {
        std::optional<LatestMessages::Message> message = messages_.takeWaiting();
        if (!message)
            return;
        int messageId = 0;
        const int result = mosquitto_publish(client, &messageId, message->topic.c_str(),
                                             static_cast<int>(message->payload.size()),
                                             message->payload.data(), 1, true);
        if (result == MOSQ_ERR_NO_CONN || result == MOSQ_ERR_NOMEM) {
            messages_.again(message->topic);
            return;
        }
        // Anything else is a topic or payload the broker could never take: it is dropped.
        if (result == MOSQ_ERR_SUCCESS)
            inFlight_.insert(messageId);
        else
            dropped(message->topic, result);
    }
}

void MqttPublisher::connected(int result)
{
    if (result != 0) {
        note({BrokerEvent::Kind::Refused, mosquitto_connack_string(result), false, {}});
        return;
    }
    connected_ = true;
    justConnected_ = true;
    pause_ = firstPause;
    // What went out on the last connection the library resends or dropped; every topic goes
    // out again all the same.
    inFlight_.clear();
    note({BrokerEvent::Kind::Connected, {}, everConnected_, {}});
    everConnected_ = true;
}

void MqttPublisher::sayOnline(mosquitto* client)
{
    justConnected_ = false;
    int messageId = 0;
    if (mosquitto_publish(client, &messageId, settings_.statusTopic.c_str(),
                          static_cast<int>(std::strlen(online)), online, 1,
                          true) == MOSQ_ERR_SUCCESS)
        inFlight_.insert(messageId);
    messages_.resendAll();
}

std::string MqttPublisher::failureReason(int result)
{
    if (result != MOSQ_ERR_TLS || tlsReason_.empty())
        return reasonOf(result);
    return "TLS: " + std::exchange(tlsReason_, {});
}

void MqttPublisher::tlsFailed(SSL* connection, const char* logged)
{
    // The library logs each of OpenSSL's errors as "OpenSSL Error[N]: error:CODE:LIB::REASON";
    // the first is the cause. A certificate that did not verify has a sharper reason.
    constexpr std::string_view marker = "OpenSSL Error[0]: ";
    const std::string_view text(logged);
    if (text.rfind(marker, 0) != 0)
        return;
    if (connection != nullptr) {
        const long verified = SSL_get_verify_result(connection);
        // The library checks the host name itself and fails it with no reason of its own.
        if (verified == X509_V_ERR_UNSPECIFIED) {
            tlsReason_ =
                "the broker's certificate does not name the host " + settings_.address.host;
            return;
        }
        if (verified != X509_V_OK) {
            tlsReason_ =
                std::string("the broker's certificate: ") + X509_verify_cert_error_string(verified);
            return;
        }
    }
    const std::size_t colon = text.rfind(':');
    tlsReason_ = text.substr(colon == std::string_view::npos ? marker.size() : colon + 1);
    // A server that does not speak TLS ends the handshake or answers it with plain bytes.
    if (tlsReason_ == "unexpected eof while reading" || tlsReason_ == "wrong version number")
        tlsReason_ += " (the port does not speak TLS)";
}

void MqttPublisher::acknowledged(int messageId)
{
    inFlight_.erase(messageId);
}

void MqttPublisher::dropped(const std::string& topic, int result)
{
    if (!droppedTopics_.insert(topic).second)
        return;
    note({BrokerEvent::Kind::Dropped, reasonOf(result), false, topic});
}

void MqttPublisher::lost(BrokerEvent::Kind kind, const std::string& reason)
{
    // A refusal was told, with its reason, when the answer came.
    if (kind != BrokerEvent::Kind::Refused)
        note({kind, reason, false, {}});
    connected_ = false;
    socketOpen_ = false;
    nextAttempt_ = Clock::now() + pause_;
    pause_ = std::min<Clock::duration>(pause_ * 2, longestPause);
}

} // namespace trelvo
