#pragma once

#include <functional>
#include <kesto/KSocketAddress.h>
#include <mutex>
#include <string>

struct MHD_Daemon;

namespace trelvo {

// The HTTP side of a metrics endpoint, served by libmicrohttpd from a thread of its own:
// /metrics gives the page made at each scrape, / a short page linking to it, anything else 404.
class MetricsServer
{
public:
    using Page = std::function<std::string()>;

    explicit MetricsServer(Page metrics);
    ~MetricsServer();
    MetricsServer(const MetricsServer&) = delete;
    MetricsServer& operator=(const MetricsServer&) = delete;

    // Listens on address; false with error() when it cannot (port in use, no such address, too
    // few file descriptors left for its connections). A host may hold a few connections at a
    // time, all hosts together as many as the descriptor limit leaves room for.
    bool start(const kesto::KSocketAddress& address);
    // Closes the socket and waits for the server's thread (and a scrape it serves) to end.
    void stop();
    const std::string& error() const { return error_; }

private:
    // libmicrohttpd's callbacks, which reach the page and the log below.
    friend struct MetricsServerCallbacks;

    Page metrics_;
    MHD_Daemon* daemon_ = nullptr;
    std::mutex logMutex_;
    std::string lastLogged_;
    std::string error_;
};

} // namespace trelvo
