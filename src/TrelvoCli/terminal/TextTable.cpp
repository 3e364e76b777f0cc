/*
 * Holds an escaped header and escaped rows and lays them out in aligned columns. columnWidths
 * takes each column's widest cell by terminal width, and fullWidth adds these with the gaps.
 * render keeps the fixed columns plus those after the skipped ones, then drops columns from the
 * right until what is left and the marker fit.
 */
#include <TrelvoCli/terminal/TerminalText.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <algorithm>
#include <utility>

namespace trelvocli {

namespace {

std::vector<std::string> escaped(std::vector<std::string> cells)
{
    for (std::string& cell : cells)
        cell = TerminalText::escaped(cell);
    return cells;
}

constexpr std::size_t gap = 2;

// Builds the header's note on hidden columns, empty when none are hidden. Example: 2 on the left
// and 3 on the right give "  < 2 left, +3 columns >".
std::string cutMarker(std::size_t left, std::size_t right)
{
    if (left == 0 && right == 0)
        return std::string();
    std::string marker = "  ";
    if (left > 0)
        marker += "< " + std::to_string(left) + " left" + (right > 0 ? ", " : "");
    if (right > 0)
        marker += "+" + std::to_string(right) + (right == 1 ? " column >" : " columns >");
    return marker;
}

} // namespace

TextTable::TextTable(std::vector<std::string> header) : header_(escaped(std::move(header)))
{}

void TextTable::addRow(std::vector<std::string> cells)
{
    rows_.push_back(escaped(std::move(cells)));
}

std::vector<std::size_t> TextTable::columnWidths() const
{
    std::vector<std::size_t> widths(header_.size(), 0);
    auto widen = [&widths](const std::vector<std::string>& cells) {
        // Cells past the header's count are ignored, so the header sets how many columns there
        // are.
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], TerminalText::width(cells[i]));
    };
    widen(header_);
    for (const auto& row : rows_)
        widen(row);
    return widths;
}

std::size_t TextTable::fullWidth() const
{
    std::size_t total = 0;
    for (const std::size_t width : columnWidths())
        total += (total > 0 ? gap : 0) + width;
    return total;
}

std::string TextTable::render(std::size_t width, std::size_t fixed, std::size_t skipped) const
{
    const std::vector<std::size_t> widths = columnWidths();
    // The columns in view: the fixed ones, then those after the skipped ones.
    fixed = std::min(fixed, widths.size());
    // Clamped so that skipping never passes the last column; every non-fixed column may be
    // skipped.
    skipped = std::min(skipped, widths.size() - fixed);
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (i < fixed || i >= fixed + skipped)
            columns.push_back(i);

    // All of them, or as many as fit beside the marker that tells of the others.
    std::vector<std::size_t> ends;
    for (const std::size_t column : columns)
        ends.push_back((ends.empty() ? 0 : ends.back() + gap) + widths[column]);
    std::size_t shown = columns.size();
    // Cutting begins only when every column in view, plus the left-side marker, overflows. At
    // least the fixed columns stay, and one column when none is fixed; columns are then added
    // while the next one's end and the marker for those after it still fit. Example: widths 5, 5,
    // 5 in 14 characters give ends 5, 12 and 19; 12 plus the 13-character marker is too wide, so
    // one column shows, followed by "  +2 columns >".
    if (!ends.empty() && ends.back() + cutMarker(skipped, 0).size() > width) {
        shown = std::max<std::size_t>(fixed, 1);
        while (shown + 1 < columns.size() &&
               ends[shown] + cutMarker(skipped, columns.size() - shown - 1).size() <= width)
            ++shown;
    }
    const std::string marker = cutMarker(skipped, columns.size() - shown);
    // The last column shown is padded only when columns left out follow it.
    const std::size_t padded = shown < columns.size() ? shown : shown - 1;

    std::string text;
    auto append = [&](const std::vector<std::string>& cells, const std::string& end) {
        std::string line;
        for (std::size_t i = 0; i < shown; ++i) {
            const std::size_t column = columns[i];
            // A short row gets empty cells for its missing columns.
            const std::string cell = column < cells.size() ? cells[column] : std::string();
            if (i > 0)
                line += std::string(gap, ' ');
            line += cell;
            if (i < padded)
                line.append(widths[column] - TerminalText::width(cell), ' ');
        }
        text += line + end + '\n';
    };
    append(header_, marker);
    for (const auto& row : rows_)
        append(row, std::string());
    return text;
}

} // namespace trelvocli
