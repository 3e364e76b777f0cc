#pragma once

#include <cstddef>
#include <string>

namespace trelvocli {

// UTF-8 text as a terminal shows it: one column per character, however many bytes it takes
// (the table's trend blocks take three).
class TerminalText
{
public:
    static std::size_t width(const std::string& text);
    // The text cut to at most columns characters, never inside a character.
    static std::string cut(const std::string& text, std::size_t columns);
    // The text with each byte of a control character (C0, DEL, C1) or of no UTF-8 character
    // written out as "\xNN", so that a name from a database or a device can neither move the
    // cursor nor send the terminal commands; what is left is UTF-8 a terminal only prints.
    static std::string escaped(const std::string& text);
};

} // namespace trelvocli
