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
    // The table as lines, each ending in a line break. The first fixed columns (at least one)
    // always stay, even past width; after them the table is scrolled by skipped columns.
    // Columns that would reach past width characters are left out from the right, and the
    // header line ends in a marker that says how many are left out on either side.
    std::string render(std::size_t width = std::numeric_limits<std::size_t>::max(),
                       std::size_t fixed = 1, std::size_t skipped = 0) const;
    // The width of the whole table, every column shown.
    std::size_t fullWidth() const;

private:
    std::vector<std::size_t> columnWidths() const;

    std::vector<std::string> header_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace trelvocli
