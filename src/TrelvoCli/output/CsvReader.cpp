#include <TrelvoCli/output/CsvReader.h>

namespace trelvocli {

namespace {

// The cells of a line: a cell in quotes may hold commas, and "" in it stands for one quote.
std::vector<std::string> cellsOf(const std::string& line)
{
    std::vector<std::string> cells(1);
    bool cellStart = true;
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted && c == '"' && at + 1 < line.size() && line[at + 1] == '"') {
            cells.back() += '"';
            ++at;
        } else if (c == '"' && (quoted || cellStart)) {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
            cellStart = true;
            continue;
        } else {
            cells.back() += c;
        }
        cellStart = false;
    }
    return cells;
}

} // namespace

CsvReader::Outcome CsvReader::next(std::vector<std::string>& cells)
{
    std::string line;
    bool any = false;
    for (char c; text_.get(c);) {
        any = true;
        if (c == '\n')
            break;
        line += c;
        // One character beyond the longest line may be the CR of its CRLF.
        if (line.size() > longestLine + 1 || (line.size() == longestLine + 1 && c != '\r')) {
            ++lineNumber_;
            return Outcome::TooLong;
        }
    }
    if (text_.bad())
        return Outcome::Failed;
    if (!any)
        return Outcome::End;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::string byteOrderMark = "\xEF\xBB\xBF";
    if (++lineNumber_ == 1 && line.rfind(byteOrderMark, 0) == 0)
        line.erase(0, byteOrderMark.size());
    cells = cellsOf(line);
    return Outcome::Row;
}

bool CsvReader::atEnd()
{
    return text_.peek() == std::istream::traits_type::eof() && !text_.bad();
}

} // namespace trelvocli
