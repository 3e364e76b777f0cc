#pragma once

#include <optional>
#include <string>
#include <utility>

namespace trelvo {

// A broker as --mqtt names it: mqtt://[user[:password]@]host[:port][/prefix], or mqtts:// for
// TLS. User and password may carry %XX escapes (for '@', ':' or '/'); the prefix is the
// topic levels every message goes under.
struct BrokerAddress
{
    static constexpr unsigned short plainPort = 1883;
    static constexpr unsigned short tlsPort = 8883;

    bool tls = false;
    std::string user;
    std::optional<std::string> password;
    // Where the password stands in the text, as written (offset, length).
    std::pair<std::size_t, std::size_t> passwordPlace{0, 0};
    std::string host;
    unsigned short port = plainPort;
    std::string prefix = "trelvo";

    // Empty with the reason in error when text is no such address; the reason never repeats
    // the password.
    static std::optional<BrokerAddress> parse(const std::string& text, std::string& error);
    // The address as messages show it, the password as ***.
    std::string shown() const;
};

} // namespace trelvo
