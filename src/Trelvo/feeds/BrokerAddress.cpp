#include <Trelvo/feeds/BrokerAddress.h>
#include <Trelvo/feeds/MqttTopics.h>
#include <cctype>
#include <mosquitto.h>

namespace trelvo {

namespace {

constexpr const char* expected = "mqtt://[user[:password]@]host[:port][/prefix] or mqtts://...";

// %XX escapes decoded; empty when one is broken.
std::optional<std::string> decoded(const std::string& text)
{
    std::string plain;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            plain += text[at];
            continue;
        }
        // An escape needs two characters after the '%'. In "a%4" (size 3) the '%' sits at 1, and 1
        // + 2 reaches the size, so the text is rejected.
        if (at + 2 >= text.size())
            return std::nullopt;
        const std::string hex = text.substr(at + 1, 2);
        if (!std::isxdigit(static_cast<unsigned char>(hex[0])) ||
            !std::isxdigit(static_cast<unsigned char>(hex[1])))
            return std::nullopt;
        plain += static_cast<char>(std::stoi(hex, nullptr, 16));
        at += 2;
    }
    return plain;
}

bool hostIsPlain(const std::string& host)
{
    for (const char c : host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return false;
    return !host.empty();
}

} // namespace

std::optional<BrokerAddress> BrokerAddress::parse(const std::string& text, std::string& error)
{
    BrokerAddress address;
    const std::size_t schemeEnd = text.find("://");
    const std::string scheme = schemeEnd == std::string::npos ? "" : text.substr(0, schemeEnd);
    if (scheme != "mqtt" && scheme != "mqtts") {
        error = "the broker address must be " + std::string(expected);
        return std::nullopt;
    }
    address.tls = scheme == "mqtts";
    address.port = address.tls ? tlsPort : plainPort;
    const std::size_t authorityBegin = schemeEnd + 3;
    // When there is no '/', pathBegin is npos and the length below wraps to a huge value, so
    // substr takes the authority to the end of the text.
    const std::size_t pathBegin = text.find('/', authorityBegin);
    const std::string authority = text.substr(authorityBegin, pathBegin - authorityBegin);
    // The last '@': a password may hold one unescaped, the host never does.
    const std::size_t at = authority.rfind('@');
    std::string hostPort = authority;
    if (at != std::string::npos) {
        const std::string userInfo = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        // Only the first ':' splits user from password, so a password may itself hold colons.
        const std::size_t colon = userInfo.find(':');
        const std::optional<std::string> user = decoded(userInfo.substr(0, colon));
        // With no colon the password counts as empty for the checks, but address.password is left
        // unset below, so shown() prints no mask.
        const std::optional<std::string> password = colon == std::string::npos
                                                        ? std::optional<std::string>("")
                                                        : decoded(userInfo.substr(colon + 1));
        if (!user || !password) {
            error = "the user or password of the broker address holds a broken %XX escape";
            return std::nullopt;
        }
        if (user->empty()) {
            error = "the broker address names a password but no user";
            return std::nullopt;
        }
        // The library would refuse it at each attempt to connect, for good.
        if (mosquitto_validate_utf8(user->c_str(), static_cast<int>(user->size())) !=
            MOSQ_ERR_SUCCESS) {
            error = "the user of the broker address holds a control character or bytes that "
                    "are not UTF-8, which MQTT does not allow in a user name";
            return std::nullopt;
        }
        if (user->size() > 65535 || password->size() > 65535) {
            error = "the user or password of the broker address is longer than the 65535 "
                    "bytes MQTT allows";
            return std::nullopt;
        }
        address.user = *user;
        if (colon != std::string::npos) {
            address.password = *password;
            address.passwordPlace = {authorityBegin + colon + 1, at - colon - 1};
        }
    }
    std::string portText;
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string::npos) {
            error = "the broker address opens an IPv6 host with '[' but does not close it";
            return std::nullopt;
        }
        address.host = hostPort.substr(1, close - 1);
        const std::string rest = hostPort.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            error = "the broker address has text after its IPv6 host";
            return std::nullopt;
        }
        portText = rest.empty() ? "" : rest.substr(1);
        // Only hex digits, ':' and '.' are accepted, the dot allowing an IPv4 tail. Nothing checks
        // the address's structure beyond this.
        if (address.host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos ||
            address.host.empty()) {
            error = "the broker address's IPv6 host is not an IPv6 address";
            return std::nullopt;
        }
    } else {
        // The first ':' ends the host, so an unbracketed IPv6 address leaves an empty or partial
        // host and is rejected.
        const std::size_t colon = hostPort.find(':');
        address.host = hostPort.substr(0, colon);
        if (colon != std::string::npos)
            portText = hostPort.substr(colon + 1);
        if (colon != std::string::npos && portText.empty()) {
            error = "the broker address has a ':' but no port";
            return std::nullopt;
        }
        if (!address.host.empty() && !hostIsPlain(address.host)) {
            error = "the broker address's host is not a host name or address";
            return std::nullopt;
        }
    }
    if (address.host.empty()) {
        error = "the broker address names no host";
        return std::nullopt;
    }
    if (!portText.empty()) {
        // The length check comes first, so stoi never sees more than five digits and cannot
        // overflow. "70000" passes it but fails the range check.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(portText) < 1 || std::stoi(portText) > 65535) {
            error = "the broker address's port must be a number from 1 to 65535";
            return std::nullopt;
        }
        address.port = static_cast<unsigned short>(std::stoi(portText));
    }
    // A bare trailing '/' adds no prefix, and the prefix is only checked when there is one.
    if (pathBegin != std::string::npos && pathBegin + 1 < text.size()) {
        address.prefix = text.substr(pathBegin + 1);
        if (const std::string problem = MqttTopics::prefixProblem(address.prefix);
            !problem.empty()) {
            error = "the topic prefix of the broker address " + problem;
            return std::nullopt;
        }
    }
    return address;
}

std::string BrokerAddress::shown() const
{
    std::string text = tls ? "mqtts://" : "mqtt://";
    if (!user.empty())
        text += user + (password ? ":***" : "") + "@";
    // A host holding ':' can only have come from brackets, so they are put back.
    text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    // The port is always written out, even the default, and the '/' follows even when the prefix
    // is empty.
    return text + ":" + std::to_string(port) + "/" + prefix;
}

} // namespace trelvo
