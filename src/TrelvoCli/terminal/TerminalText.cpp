/*
 * Measures and cuts UTF-8 text by counting only lead bytes, and makes text printable by writing
 * control characters and invalid bytes out as hex escapes.
 */
#include <Trelvo/feeds/Utf8Text.h>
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
        const std::size_t length = trelvo::Utf8Text::sequenceLength(text, at);
        if (length > 0 && !isControl(text, at, length)) {
            shown.append(text, at, length);
            at += length;
            continue;
        }
        // An invalid byte (length 0) is escaped alone, and the next byte is tried as a new start;
        // a control character has each of its bytes escaped.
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
        // Each lead byte counts one column, and the lead byte that would be column columns+1 ends
        // the cut. Example: "a▁b" cut to 2 stops at b's byte, keeping a and all three bytes of ▁.
        if (!continues(text[end]) && taken++ == columns)
            break;
    }
    return text.substr(0, end);
}

} // namespace trelvocli
