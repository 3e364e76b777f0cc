#pragma once

#include <kesto/kesto_export.h>
#include <optional>
#include <string>
#include <sys/socket.h>

namespace kesto {

// A numeric IPv4 or IPv6 address with a port, read from "[ADDRESS:]PORT" ("9101",
// "0.0.0.0:9101", "[::1]:9101"), ready for bind(); a bare port means the loopback address.
class KESTO_EXPORT KSocketAddress
{
public:
    // Nothing for a malformed text, a port outside 1..65535 or a host name: a name would be
    // looked up where the logger starts, and a service should not depend on that.
    static std::optional<KSocketAddress> parse(const std::string& text);

    const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage_); }
    socklen_t length() const { return length_; }
    bool isIpv6() const { return storage_.ss_family == AF_INET6; }
    unsigned short port() const { return port_; }
    // As a user writes it back: "127.0.0.1:9101", "[::1]:9101".
    const std::string& text() const { return text_; }

private:
    sockaddr_storage storage_{};
    socklen_t length_ = 0;
    unsigned short port_ = 0;
    std::string text_;
};

} // namespace kesto
