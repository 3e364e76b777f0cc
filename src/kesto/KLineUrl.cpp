#include <kesto/KLineUrl.h>
#include <kesto/KStringUtil.h>

namespace kesto {

namespace {

struct SchemeName
{
    const char* prefix;
    KLineUrl::Scheme scheme;
};

constexpr SchemeName schemes[] = {
    {"tcp://", KLineUrl::Scheme::RawTcp},
    {"rfc2217://", KLineUrl::Scheme::Rfc2217},
};

const SchemeName* schemeOf(const std::string& text)
{
    const std::string lower = KStringUtil::toLower(text);
    for (const SchemeName& entry : schemes)
        if (lower.rfind(entry.prefix, 0) == 0)
            return &entry;
    return nullptr;
}

bool isPortNumber(const std::string& text)
{
    // At most five decimal digits bound the value before it is converted, so the range check sees
    // at most 99999.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int value = KStringUtil::toInt(text);
    return value >= 1 && value <= 65535;
}

// A host name or IPv4 address holds letters, digits, '-', '.' and '_'; an IPv6 address in
// brackets holds hex digits, ':' and '.' and may end in a zone ("%eth0"). Anything else (a
// space, a NUL, a control byte) would be cut or read differently by the name look-up.
bool isHost(const std::string& host, bool bracketed)
{
    if (host.empty())
        return false;
    const std::string nameCharacters = "abcdefghijklmnopqrstuvwxyz"
                                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
    if (!bracketed)
        return host.find_first_not_of(nameCharacters) == std::string::npos;
    // Only the first '%' splits off the zone, which must be non-empty and made of name characters.
    const auto zone = host.find('%');
    const std::string address = host.substr(0, zone);
    const bool goodZone = zone == std::string::npos ||
                          (zone + 1 < host.size() &&
                           host.find_first_not_of(nameCharacters, zone + 1) == std::string::npos);
    return !address.empty() && goodZone &&
           address.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
}

} // namespace

bool KLineUrl::looksLikeUrl(const std::string& text)
{
    return text.find("://") != std::string::npos;
}

std::optional<KLineUrl> KLineUrl::parse(const std::string& text, std::string& error)
{
    const SchemeName* scheme = schemeOf(text);
    if (scheme == nullptr) {
        error = "a network line is tcp://HOST:PORT or rfc2217://HOST:PORT";
        return std::nullopt;
    }
    std::string rest = text.substr(std::string(scheme->prefix).size());
    if (!rest.empty() && rest.back() == '/')
        rest.pop_back();
    // The protocols have no authentication; a password in a port name would only be shown.
    if (rest.find('@') != std::string::npos) {
        error = "a port name holds no user or password (the line has no log-in)";
        return std::nullopt;
    }
    KLineUrl url;
    url.scheme_ = scheme->scheme;
    std::string::size_type colon = std::string::npos;
    const bool bracketed = !rest.empty() && rest.front() == '[';
    // Example: "[::1]:2217" gives host "::1" and the colon at 5, so the port is "2217".
    if (bracketed) {
        const auto close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = "an IPv6 address is written in brackets with a port: [::1]:2217";
            return std::nullopt;
        }
        url.host_ = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        // Without brackets the last colon splits off the port, so an unbracketed IPv6 address
        // leaves colons in the host, which isHost then rejects.
        colon = rest.rfind(':');
        if (colon != std::string::npos)
            url.host_ = rest.substr(0, colon);
    }
    if (colon == std::string::npos) {
        error = "the server's TCP port is missing (HOST:PORT)";
        return std::nullopt;
    }
    url.port_ = rest.substr(colon + 1);
    if (!isHost(url.host_, bracketed)) {
        error = "the host is missing or malformed: give a host name, an IPv4 address or an IPv6 "
                "address in brackets";
        return std::nullopt;
    }
    if (!isPortNumber(url.port_)) {
        error = "the TCP port must be a number from 1 to 65535";
        return std::nullopt;
    }
    return url;
}

std::optional<std::string> KLineUrl::serverOf(const std::string& text)
{
    std::string invalid;
    const std::optional<KLineUrl> url = parse(text, invalid);
    return url ? std::optional(url->endpoint()) : std::nullopt;
}

std::string KLineUrl::endpoint() const
{
    // Only a bracketed host can hold a colon, so a colon marks IPv6 and gets its brackets back.
    const bool ipv6 = host_.find(':') != std::string::npos;
    return (ipv6 ? "[" + host_ + "]" : host_) + ":" + port_;
}

} // namespace kesto
