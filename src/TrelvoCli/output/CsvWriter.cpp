#include <TrelvoCli/output/CsvWriter.h>

namespace trelvocli {

std::string CsvWriter::field(const std::string& text)
{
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
