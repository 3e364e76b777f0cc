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

} // namespace

TextTable::TextTable(std::vector<std::string> header) : header_(escaped(std::move(header)))
{}

void TextTable::addRow(std::vector<std::string> cells)
{
    rows_.push_back(escaped(std::move(cells)));
}

std::string TextTable::render() const
{
    std::vector<std::size_t> widths(header_.size(), 0);
    auto widen = [&widths](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
            widths[i] = std::max(widths[i], TerminalText::width(cells[i]));
    };
    widen(header_);
    for (const auto& row : rows_)
        widen(row);

    std::string text;
    auto append = [&text, &widths](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const std::string cell = i < cells.size() ? cells[i] : std::string();
            if (i > 0)
                line += "  ";
            line += cell;
            if (i + 1 < widths.size())
                line.append(widths[i] - TerminalText::width(cell), ' ');
        }
        text += line + '\n';
    };
    append(header_);
    for (const auto& row : rows_)
        append(row);
    return text;
}

} // namespace trelvocli
