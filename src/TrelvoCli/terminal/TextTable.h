#pragma once

#include <string>
#include <vector>

namespace trelvocli {

// A plain text table for terminals: a header line, then the rows, columns padded to their
// widest cell and parted by two spaces. Cells may hold names from databases and devices, so
// their control characters are written out (TerminalText::escaped).
class TextTable
{
public:
    explicit TextTable(std::vector<std::string> header);

    void addRow(std::vector<std::string> cells);
    // The table as lines, each ending in a line break.
    std::string render() const;

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace trelvocli
