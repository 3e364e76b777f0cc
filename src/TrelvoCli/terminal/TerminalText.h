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
};

} // namespace trelvocli
