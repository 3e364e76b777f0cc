#include <TrelvoCli/output/CsvWriter.h>

namespace trelvocli {

namespace {

// An optional sign, digits, and optionally a point and more digits.
bool isNumber(const std::string& text)
{
    const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    const std::size_t point = text.find('.', digits);
    const auto allDigits = [&text](std::size_t from, std::size_t to) {
        return to > from && text.find_first_not_of("0123456789", from) >= to;
    };
    return point == std::string::npos
               ? allDigits(digits, text.size())
               : allDigits(digits, point) && allDigits(point + 1, text.size());
}

// The text as a spreadsheet takes it for text, never for a formula.
std::string inert(const std::string& text)
{
    if (text.empty() || std::string("=+-@\t\r").find(text.front()) == std::string::npos ||
        isNumber(text))
        return text;
    return "'" + text;
}

} // namespace

std::string CsvWriter::field(const std::string& value)
{
    const std::string text = inert(value);
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string CsvWriter::row(const std::vector<std::string>& fields)
{
    std::string text;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += ',';
        text += field(fields[i]);
    }
    return text + '\n';
}

void CsvWriter::writeRow(const std::vector<std::string>& fields)
{
    out_ << row(fields);
    out_.flush();
}

} // namespace trelvocli
