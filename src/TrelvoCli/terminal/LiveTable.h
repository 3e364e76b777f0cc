#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace trelvocli {

// Lines kept in place on a terminal: each show() rewrites only the lines that differ from
// what is on screen, so the scrollback never fills with copies. Lines are cut to the
// terminal's width (in characters, not bytes), because a wrapped line would throw the cursor
// arithmetic off.
class LiveTable
{
public:
    explicit LiveTable(std::ostream& out) : out_(out) {}

    void show(const std::vector<std::string>& lines, std::size_t width);
    // Something else was printed below the lines: draw afresh under it next time.
    void forget() { shown_.clear(); }
    // The terminal's size, or 24 x 80 when it cannot tell.
    static std::size_t terminalRows();
    static std::size_t terminalColumns();

private:
    std::ostream& out_;
    std::vector<std::string> shown_;
};

} // namespace trelvocli
