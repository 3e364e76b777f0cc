#pragma once

#include <kesto/kesto_export.h>
#include <optional>
#include <string>

namespace kesto {

// A line reached over the network: "tcp://HOST:PORT" carries the raw bytes (a device server in
// TCP server mode), "rfc2217://HOST:PORT" speaks Telnet with COM port control. HOST is a name,
// an IPv4 address or a bracketed IPv6 address ("[::1]").
class KESTO_EXPORT KLineUrl
{
public:
    enum class Scheme
    {
        RawTcp,
        Rfc2217,
    };

    // Whether the text starts like a line URL, so that it is read as one (and refused as one).
    static bool looksLikeUrl(const std::string& text);
    // Nothing when the text is no valid line URL; error then tells why.
    static std::optional<KLineUrl> parse(const std::string& text, std::string& error);
    // The endpoint() of a valid line URL; nothing for anything else (a local device).
    static std::optional<std::string> serverOf(const std::string& text);

    Scheme scheme() const { return scheme_; }
    // The host as written, without brackets.
    const std::string& host() const { return host_; }
    const std::string& port() const { return port_; }
    // "host:port", "[::1]:2217": how messages name the server.
    std::string endpoint() const;

private:
    Scheme scheme_ = Scheme::RawTcp;
    std::string host_;
    std::string port_;
};

} // namespace kesto
