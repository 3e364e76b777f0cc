#include <TrelvoCli/terminal/TerminalText.h>

namespace trelvocli {

namespace {

// Continuation bytes of a UTF-8 sequence (10xxxxxx) add no column.
bool continues(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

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
