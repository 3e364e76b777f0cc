#include <Trelvo/feeds/MetricsServer.h>
#include <Trelvo/feeds/MetricsText.h>
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <kesto/KDescriptorBudget.h>
#include <microhttpd.h>

namespace trelvo {

namespace {

// A scraper that stops reading must not keep a connection forever.
constexpr unsigned int connectionTimeoutSeconds = 10;
// Prometheus keeps one connection to a target, a pair of servers two; a host holding more is
// no scraper, and the rest are refused at once, so that no single host can take every
// descriptor of the logger or every place of the server.
constexpr unsigned int connectionsPerAddress = 4;
constexpr unsigned int mostConnections = 128;
// Fewer places than this and the server would be no use to a pair of Prometheus servers.
constexpr unsigned int fewestConnections = 2 * connectionsPerAddress;
// Descriptors the logger needs beside the server's connections: its lines, the database and
// its spool, the broker, the server's own socket, its poll set and its wake-up pipe.
constexpr std::size_t otherDescriptors = 64;

const char* const indexPage =
    "<!DOCTYPE html>\n<html><head><title>trelvo-cli poll</title></head>\n"
    "<body><h1>trelvo-cli poll</h1><p><a href=\"/metrics\">Metrics</a></p></body></html>\n";

// The body is handed to libmicrohttpd, which frees it once sent: a page of megabytes is not
// copied again.
MHD_Result send(MHD_Connection* connection, unsigned int status, std::string body,
                const char* contentType)
{
    auto* owned = new std::string(std::move(body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        owned->size(), owned->data(), [](void* text) { delete static_cast<std::string*>(text); },
        owned);
    if (response == nullptr) {
        delete owned;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

} // namespace

struct MetricsServerCallbacks
{
    static MHD_Result answer(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char* /*version*/,
                             const char* /*uploadData*/, std::size_t* /*uploadSize*/,
                             void** /*requestState*/)
    {
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
            std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET and HEAD\n",
                        "text/plain; charset=utf-8");
        if (std::strcmp(url, "/metrics") == 0)
            return send(connection, MHD_HTTP_OK, static_cast<MetricsServer*>(self)->metrics_(),
                        MetricsText::contentType);
        if (std::strcmp(url, "/") == 0)
            return send(connection, MHD_HTTP_OK, indexPage, "text/html; charset=utf-8");
        return send(connection, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain; charset=utf-8");
    }

    // The library's own printf format, which the compiler may then check as one.
    [[gnu::format(printf, 2, 0)]] static void log(void* self, const char* format, va_list arguments)
    {
        char message[512];
        std::vsnprintf(message, sizeof message, format, arguments);
        auto* server = static_cast<MetricsServer*>(self);
        const std::lock_guard<std::mutex> lock(server->logMutex_);
        server->lastLogged_ = message;
        while (!server->lastLogged_.empty() && server->lastLogged_.back() == '\n')
            server->lastLogged_.pop_back();
    }
};

MetricsServer::MetricsServer(Page metrics) : metrics_(std::move(metrics))
{}

MetricsServer::~MetricsServer()
{
    stop();
}

bool MetricsServer::start(const kesto::KSocketAddress& address)
{
    const kesto::KDescriptorBudget::Budget budget =
        kesto::KDescriptorBudget::raiseFor(mostConnections + otherDescriptors);
    if (budget.free < fewestConnections + otherDescriptors) {
        error_ = "only " + std::to_string(budget.free) +
                 " file descriptors are free under the limit of " + std::to_string(budget.limit) +
                 " (RLIMIT_NOFILE), and the endpoint needs " +
                 std::to_string(fewestConnections + otherDescriptors);
        return false;
    }
    const auto connectionLimit = static_cast<unsigned int>(
        std::min<std::size_t>(mostConnections, budget.free - otherDescriptors));
    unsigned int flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_USE_ERROR_LOG;
    if (address.isIpv6())
        flags |= MHD_USE_IPv6;
    daemon_ =
        MHD_start_daemon(flags, address.port(), nullptr, nullptr, &MetricsServerCallbacks::answer,
                         this, MHD_OPTION_EXTERNAL_LOGGER, &MetricsServerCallbacks::log, this,
                         MHD_OPTION_SOCK_ADDR, address.address(), MHD_OPTION_CONNECTION_TIMEOUT,
                         connectionTimeoutSeconds, MHD_OPTION_CONNECTION_LIMIT, connectionLimit,
                         MHD_OPTION_PER_IP_CONNECTION_LIMIT, connectionsPerAddress, MHD_OPTION_END);
    if (daemon_ != nullptr)
        return true;
    const std::lock_guard<std::mutex> lock(logMutex_);
    error_ = lastLogged_.empty() ? "the HTTP server did not start" : lastLogged_;
    return false;
}

void MetricsServer::stop()
{
    if (daemon_ != nullptr)
        MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

} // namespace trelvo
