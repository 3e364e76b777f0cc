/*
 * Builds CSV text one field at a time. appendField() prefixes a ' to a formula-like field that
 * isNumber() rejects, and quotes the field only when it holds a comma, quote or line break.
 * field() and row() build on it, and writeRow() sends each finished row to the stream.
 */
#include <Trelvo/readings/CsvWriter.h>
#include <algorithm>

namespace trelvo {

namespace {

// An optional sign, digits, and optionally a point and more digits.
bool isNumber(std::string_view text)
{
    // Skips one leading sign. For "-1.5", digits is 1 and point is 2, and "1" and "5" are both
    // non-empty digit runs, so it is a number. "-" and "1." fail because they leave an empty run.
    const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const std::size_t point = text.find('.', digits);
    const auto allDigits = [&text](std::size_t from, std::size_t to) {
        return to > from && text.find_first_not_of("0123456789", from) >= to;
    };
    return point == std::string_view::npos
               ? allDigits(digits, text.size())
               : allDigits(digits, point) && allDigits(point + 1, text.size());
}

// A spreadsheet would take the text for a formula.
bool looksLikeFormula(std::string_view text)
{
    if (text.empty())
        return false;
    const char first = text.front();
    return (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
            first == '\r') &&
           !isNumber(text);
}

} // namespace

void CsvWriter::appendField(std::string& text, std::string_view field)
{
    // When quoting is needed, the mark goes inside the quotes, so a reader gets the field back
    // with its leading '.
    const std::string_view mark = looksLikeFormula(field) ? "'" : "";
    // One pass of plain comparisons: find_first_of would search the set once per character.
    const bool plain = std::none_of(field.begin(), field.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (plain) {
        text += mark;
        text += field;
        return;
    }
    text += '"';
    text += mark;
    for (const char c : field) {
        if (c == '"')
            text += '"';
        text += c;
    }
    text += '"';
}

std::string CsvWriter::field(const std::string& text)
{
    std::string quoted;
    appendField(quoted, text);
    return quoted;
}

std::string CsvWriter::row(const std::vector<std::string>& fields)
{
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += ',';
        appendField(text, fields[i]);
    }
    return text + '\n';
}

void CsvWriter::writeRow(const std::vector<std::string>& fields)
{
    out_ << row(fields);
    out_.flush();
}

} // namespace trelvo
