/*
 * Formats CSV fields and rows: a field holding a comma, quote, CR or LF is wrapped in quotes with
 * each quote doubled, so a"b becomes "a""b"; other fields go out unchanged.
 */
#include <TrelvoCli/output/CsvWriter.h>
#include <algorithm>

namespace trelvocli {

void CsvWriter::appendField(std::string& text, std::string_view field)
{
    // One pass of plain comparisons: find_first_of would search the set once per character.
    const bool plain = std::none_of(field.begin(), field.end(), [](char c) {
        return c == ',' || c == '"' || c == '\r' || c == '\n';
    });
    if (plain) {
        text += field;
        return;
    }
    text += '"';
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
    // Each row ends in one LF; an empty field list gives a bare line break.
    return text + '\n';
}

void CsvWriter::writeRow(const std::vector<std::string>& fields)
{
    out_ << row(fields);
    // The stream is flushed after every row rather than left to its buffering.
    out_.flush();
}

} // namespace trelvocli
