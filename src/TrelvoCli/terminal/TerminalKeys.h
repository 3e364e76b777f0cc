#pragma once

#include <optional>
#include <string>
#include <termios.h>
#include <vector>

namespace trelvocli {

// The keys an operator scrolls a live table with, and q or Esc to quit, read without waiting from a
// terminal that is put into character mode for the purpose (no echo, no line editing; Ctrl-C still
// interrupts) and given back as it was.
class TerminalKeys
{
public:
    enum class Key
    {
        Up,
        Down,
        PageUp,
        PageDown,
        Home,
        End,
        Left,
        Right,
        Quit,
    };

    // fd: the terminal to read; anything else (a pipe, a file) is read as it is.
    explicit TerminalKeys(int fd);
    ~TerminalKeys();
    TerminalKeys(const TerminalKeys&) = delete;
    TerminalKeys& operator=(const TerminalKeys&) = delete;

    // The keys pressed since the last call; other input is dropped. An Esc alone is told
    // from the start of a longer sequence by nothing following it until the next call.
    std::vector<Key> read();

private:
    // Adds what the terminal holds to pending_, without waiting.
    void drain();
    // At an Esc: adds the key whose sequence starts there (a lone Esc is Quit) and gives the
    // characters taken; nothing while the rest of a sequence may still come.
    std::optional<std::size_t> takeSequence(std::size_t at, bool nothingCame,
                                            std::vector<Key>& keys) const;

    int fd_;
    bool restore_ = false;
    termios saved_{};
    // The start of an escape sequence whose rest has not come yet.
    std::string pending_;
};

} // namespace trelvocli
