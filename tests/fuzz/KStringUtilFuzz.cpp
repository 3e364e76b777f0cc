// Text conversions and port names take any bytes; what they accept is exactly what they read.
#include "FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <kesto/KLineUrl.h>
#include <kesto/KSerialPort.h>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <optional>
#include <string>

using kesto::KStringUtil;

namespace {

// The value of [white space][sign]digits within int, else 0: what strtol over the whole text
// reads.
int referenceDecimal(const std::string& text)
{
    // Leading white space is the C isspace set; after an optional sign at least one digit must
    // follow and nothing else: " -12" is -12, while "12 ", "-" and "1a" are 0.
    std::size_t at = text.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string::npos)
        return 0;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+')
        ++at;
    if (at == text.size())
        return 0;
    long long value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return 0;
        value = value * 10 + (text[at] - '0');
        // Going past 2147483648 stops the loop before long long can overflow; 2147483648 itself is
        // let through so that "-2147483648" yields INT_MIN, and a positive 2147483648 becomes 0
        // below.
        if (value > 2147483648LL)
            return 0;
    }
    value = negative ? -value : value;
    return value > 2147483647LL ? 0 : static_cast<int>(value);
}

unsigned int referenceHex(const std::string& text)
{
    // Eight hex digits fill 32 bits; a prefix or sign is refused, so "0x1f" is 0 because 'x' is
    // not a digit.
    if (text.empty() || text.size() > 8)
        return 0;
    unsigned int value = 0;
    for (const char c : text) {
        const char* digits = "0123456789abcdef";
        const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
        // strchr finds the terminating zero when asked for '\0', so a zero byte must be turned
        // away before the search.
        const char* found = lower == '\0' ? nullptr : std::strchr(digits, lower);
        if (found == nullptr)
            return 0;
        value = value * 16 + static_cast<unsigned int>(found - digits);
    }
    return value;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    const int number = KStringUtil::toInt(text);
    fuzzCheck(number == referenceDecimal(text), "toInt reads the whole decimal text or gives 0");
    fuzzCheck(KStringUtil::toInt(KStringUtil::toString(number)) == number,
              "toString and toInt round trip");
    // The first four bytes, read as an int, reach every value including negatives and INT_MIN,
    // which decimal texts seldom produce.
    if (size >= 4) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, data, sizeof bits);
        const int value = static_cast<int>(bits);
        fuzzCheck(KStringUtil::toInt(KStringUtil::toString(value)) == value,
                  "every int survives toString and toInt");
        fuzzCheck(KStringUtil::toString(static_cast<unsigned int>(bits)) == std::to_string(bits),
                  "unsigned decimal text");
    }

    fuzzCheck(KStringUtil::hexToUInt(text) == referenceHex(text),
              "hexToUInt reads hex digits of either case, anything else is 0");

    const std::string lower = KStringUtil::toLower(text);
    fuzzCheck(lower.size() == text.size(), "toLower keeps the length");
    // Bytes outside A-Z, including those above 127, must come out unchanged.
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        const char expected = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        fuzzCheck(lower[i] == expected, "toLower changes A-Z only");
    }

    const std::string device = kesto::KSerialPort::resolveDevicePath(text);
    std::string urlError;
    const std::optional<kesto::KLineUrl> url = kesto::KLineUrl::parse(device, urlError);
    // Resolution may empty the text, keep it, or turn it into one of the named device forms;
    // anything else breaks the check.
    fuzzCheck(device.empty() || device == text || url || startsWith(device, "/dev/ttyS") ||
                  startsWith(device, kesto::KSystemUtil::machineDataDirectory() + "/com"),
              "a port name is a path, an alias, a ttyS device, a line URL or nothing");
    // An unchanged result must begin with '/' or parse as a line URL, so a bare name such as
    // "COM3" may never come back as it is.
    fuzzCheck(device.empty() || device != text || text[0] == '/' || url,
              "only paths and line URLs pass unchanged");
    if (url) {
        const std::string endpoint = url->endpoint();
        // Space, control bytes, DEL and bytes above 127 all fail the range test.
        fuzzCheck(std::all_of(endpoint.begin(), endpoint.end(),
                              [](char c) { return c > ' ' && c < 0x7f; }),
                  "a line URL's server is named in printable characters only");
    }
    return 0;
}
