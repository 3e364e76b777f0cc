#include <TrelvoCli/terminal/TerminalText.h>
#include <algorithm>
#include <cstdio>

namespace trelvocli {

namespace {

// Continuation bytes of a UTF-8 sequence (10xxxxxx) add no column.
bool continues(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the UTF-8 character at text[at]; 0 where the bytes are no character (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t characterLength(const std::string& text, std::size_t at)
{
    const auto byte = [&text](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    const unsigned int first = byte(at);
    if (first < 0x80)
        return 1;
    // The lead byte gives the length and the range of the byte after it (RFC 3629).
    std::size_t length = 0;
    unsigned int low = 0x80;
    unsigned int high = 0xBF;
    if (first >= 0xC2 && first <= 0xDF) {
        length = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        length = 3;
        low = first == 0xE0 ? 0xA0 : 0x80;
        high = first == 0xED ? 0x9F : 0xBF;
    } else if (first >= 0xF0 && first <= 0xF4) {
        length = 4;
        low = first == 0xF0 ? 0x90 : 0x80;
        high = first == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const unsigned int next = byte(at + index);
        if (next < low || next > high)
            return 0;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

bool isControl(const std::string& text, std::size_t at, std::size_t length)
{
    const auto first = static_cast<unsigned char>(text[at]);
    // C1 controls are U+0080 to U+009F, in UTF-8 0xC2 0x80 to 0xC2 0x9F.
    return first < 0x20 || first == 0x7F ||
           (length == 2 && first == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0);
}

} // namespace

std::string TerminalText::escaped(const std::string& text)
{
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = characterLength(text, at);
        if (length > 0 && !isControl(text, at, length)) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        for (const std::size_t end = at + std::max<std::size_t>(length, 1); at < end; ++at) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(text[at]));
            shown += hex;
        }
    }
    return shown;
}

std::size_t TerminalText::width(const std::string& text)
{
    std::size_t columns = 0;
    for (const char byte : text)
        columns += continues(byte) ? 0 : 1;
    return columns;
}

std::string TerminalText::cut(const std::string& text, std::size_t columns)
{
    std::size_t end = 0;
    for (std::size_t taken = 0; end < text.size(); ++end) {
        if (!continues(text[end]) && taken++ == columns)
            break;
    }
    return text.substr(0, end);
}

} // namespace trelvocli
