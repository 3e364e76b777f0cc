/*
 * Turns "[ADDRESS:]PORT" into a sockaddr ready for bind(). The port is checked first. The host is
 * then read numerically, as IPv6 when bracketed and as IPv4 otherwise. The text form is rebuilt
 * from the parsed parts rather than copied from the input.
 */
#include <arpa/inet.h>
#include <cstring>
#include <kesto/KSocketAddress.h>
#include <netinet/in.h>

namespace kesto {

namespace {

std::optional<unsigned short> portOf(const std::string& text)
{
    // Allowing at most five digits keeps stoul from throwing. "65536" passes this check and is
    // caught by the range check below, and so is "0".
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long value = std::stoul(text);
    if (value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(value);
}

} // namespace

std::optional<KSocketAddress> KSocketAddress::parse(const std::string& text)
{
    std::string host = "127.0.0.1";
    std::string portText = text;
    bool bracketed = false;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
        bracketed = true;
    } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    const std::optional<unsigned short> port = portOf(portText);
    if (!port)
        return std::nullopt;
    KSocketAddress result;
    result.port_ = *port;
    if (bracketed) {
        // storage_ starts zeroed, so fields not set here, such as the IPv6 flow info and scope id,
        // stay zero.
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&result.storage_);
        if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) != 1)
            return std::nullopt;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(*port);
        result.length_ = sizeof(sockaddr_in6);
        // The port is written from its number, so "[::1]:09101" reads back as "[::1]:9101".
        result.text_ = "[" + host + "]:" + std::to_string(*port);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&result.storage_);
        if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1)
            return std::nullopt;
        v4->sin_family = AF_INET;
        v4->sin_port = htons(*port);
        result.length_ = sizeof(sockaddr_in);
        result.text_ = host + ":" + std::to_string(*port);
    }
    return result;
}

} // namespace kesto
