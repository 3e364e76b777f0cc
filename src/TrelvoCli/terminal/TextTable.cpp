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

std::string cutMarker(std::size_t columns)
{
    return "  +" + std::to_string(columns) + (columns == 1 ? " column >" : " columns >");
}

} // namespace

TextTable::TextTable(std::vector<std::string> header) : header_(escaped(std::move(header)))
{}

void TextTable::addRow(std::vector<std::string> cells)
{
    rows_.push_back(escaped(std::move(cells)));
}

std::string TextTable::render(std::size_t width) const
{
    std::vector<std::size_t> widths(header_.size(), 0);
    auto widen = [&widths](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], TerminalText::width(cells[i]));
    };
    widen(header_);
    for (const auto& row : rows_)
        widen(row);

    // All columns, or as many as fit beside the marker that tells of the others.
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < widths.size(); ++i)
        ends.push_back((i > 0 ? ends.back() + gap : 0) + widths[i]);
    std::size_t shown = widths.size();
    if (!ends.empty() && ends.back() > width) {
        shown = 1;
        while (shown + 1 < widths.size() &&
               ends[shown] + cutMarker(widths.size() - shown - 1).size() <= width)
            ++shown;
    }
    // The last column shown is padded only when a marker follows it.
    const std::size_t padded = shown < widths.size() ? shown : shown - 1;

    std::string text;
    auto append = [&](const std::vector<std::string>& cells, const std::string& end) {
        std::string line;
        for (std::size_t i = 0; i < shown; ++i) {
            const std::string cell = i < cells.size() ? cells[i] : std::string();
            if (i > 0)
                line += std::string(gap, ' ');
            line += cell;
            if (i < padded)
                line.append(widths[i] - TerminalText::width(cell), ' ');
        }
        text += line + end + '\n';
    };
    append(header_, shown < widths.size() ? cutMarker(widths.size() - shown) : std::string());
    for (const auto& row : rows_)
        append(row, std::string());
    return text;
}

} // namespace trelvocli
