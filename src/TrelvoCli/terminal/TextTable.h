#pragma once

#include <cstddef>
#include <limits>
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
    // The table as lines, each ending in a line break. Columns that would reach past width
    // characters are left out from the right, and the header line ends in a marker that says
    // how many; the first column always stays.
    std::string render(std::size_t width = std::numeric_limits<std::size_t>::max()) const;

private:
    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace trelvocli
