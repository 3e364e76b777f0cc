#pragma once

#include <chrono>
#include <kesto/KFileDescriptor.h>
#include <kesto/KLineTransport.h>

struct addrinfo;

namespace kesto {

class KLineUrl;

// A serial line behind a device server that passes its bytes over a TCP connection as they
// are ("tcp://HOST:PORT"). The connection is watched by keepalive probes and a bound on
// unacknowledged data, so that a pulled cable is seen within seconds.
class KESTO_EXPORT KTcpTransport : public KLineTransport
{
public:
    using Clock = std::chrono::steady_clock;

    // How long finding the host and connecting to it may take.
    static constexpr std::chrono::seconds connectDeadline{5};

    ~KTcpTransport() override;

    int open(const std::string& url, int baudRate) override;
    void close() override;
    int fileDescriptor() const override { return fd_.get(); }
    bool write(const std::string& bytes) override;
    bool read(std::vector<unsigned char>& bytes) override;
    int available() override;
    bool hasHungUp() const override { return hungUp_; }
    std::string failure() const override { return failure_; }

    // The steps a protocol on top of the connection builds on.
    // Connects to the URL's server: 0, or an errno value with failure() telling why.
    int connect(const KLineUrl& url);
    // Waits until bytes (or the end) arrive or the deadline passes; false on the deadline.
    bool awaitInput(Clock::time_point deadline) const;
    // Records why the connection cannot be used, closes it and returns errorCode.
    int fail(int errorCode, const std::string& reason);
    // "host:port" of the server connected to.
    const std::string& endpoint() const { return endpoint_; }

private:
    int connectTo(const ::addrinfo& address, Clock::time_point deadline);
    // Marks the connection as lost, with the reason.
    bool lose(int errorCode);

    KFileDescriptor fd_;
    std::string endpoint_;
    std::string failure_;
    bool hungUp_ = false;
};

} // namespace kesto
