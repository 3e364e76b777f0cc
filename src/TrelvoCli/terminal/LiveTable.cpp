/*
 * Keeps a block of lines drawn at the bottom of a terminal and updates it with ANSI cursor
 * movements. show() compares each new line with shown_, the lines now on screen, rewrites only
 * changed lines, erases surplus ones and appends new ones. terminalSize() asks the terminal
 * through ioctl.
 */
#include <TrelvoCli/terminal/LiveTable.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace trelvocli {

namespace {

winsize terminalSize()
{
    winsize size{};
    // A failed query or a zero size, as on a pipe, falls back to 24 rows by 80 columns.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        size.ws_row = 24;
        size.ws_col = 80;
    }
    return size;
}

} // namespace

std::size_t LiveTable::terminalRows()
{
    return terminalSize().ws_row;
}

std::size_t LiveTable::terminalColumns()
{
    return terminalSize().ws_col;
}

void LiveTable::show(const std::vector<std::string>& lines, std::size_t width)
{
    // The cursor rests at the start of the line below the last one shown.
    std::string text;
    const std::size_t below = shown_.size();
    for (std::size_t i = 0; i < lines.size() && i < below; ++i) {
        const std::string line = TerminalText::cut(lines[i], width);
        if (line == shown_[i])
            continue;
        const std::string distance = std::to_string(below - i);
        // Cursor up to line i, carriage return, the new text, erase to line end, then back down by
        // the same distance to rest below the block.
        text += "\x1b[" + distance + "A\r" + line + "\x1b[K\r\x1b[" + distance + "B";
        shown_[i] = line;
    }
    if (lines.size() < below) {
        // Moves up to the first surplus line and erases from there to the end of the screen.
        text += "\x1b[" + std::to_string(below - lines.size()) + "A\x1b[J";
        shown_.resize(lines.size());
    }
    for (std::size_t i = below; i < lines.size(); ++i) {
        shown_.push_back(TerminalText::cut(lines[i], width));
        // New lines are printed below with line breaks, which scroll the terminal if needed.
        text += shown_.back() + "\x1b[K\n";
    }
    if (!text.empty())
        out_ << text << std::flush;
}

} // namespace trelvocli
