// Writing a table as comma-separated text.
#include <KestoDb/KTableModel.h>
#include <fstream>
#include <map>

namespace kesto {

namespace {

// A field holding a separator, a quote or a line break is quoted with its quotes doubled, so
// that every reader gets the value back; every other field is written exactly as stored.
void appendField(std::string& line, const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        line += field;
        return;
    }
    line += '"';
    for (const char c : field) {
        line += c;
        if (c == '"') {
            line += '"';
        }
    }
    line += '"';
}

void appendLine(std::string& text, const std::vector<std::string>& fields)
{
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (index > 0) {
            text += ',';
        }
        appendField(text, fields[index]);
    }
    text += '\n';
}

} // namespace

bool KTableModel::exportCsv(std::string& path, bool numbered)
{
    std::vector<std::string> header;
    if (numbered) {
        header.emplace_back(" ");
    }
    if (records_.empty()) {
        return false;
    }
    std::map<std::string, std::string> first;
    records_.front().getValuesAsMap(&first);
    for (const auto& pair : first) {
        header.push_back(pair.first);
    }
    if (header.empty()) {
        return false;
    }
    const int valueCount = static_cast<int>(first.size());

    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file) {
        return false;
    }
    std::string text;
    appendLine(text, header);
    std::vector<std::string> fields;
    long number = 0;
    for (const KRecord& record : records_) {
        fields.clear();
        if (numbered) {
            fields.push_back(std::to_string(++number));
        }
        // Values go by position: the header names come from the first record only.
        for (int index = 0; index < valueCount; ++index) {
            fields.push_back(record.value(index));
        }
        appendLine(text, fields);
        if (text.size() >= 1 << 16) {
            file << text;
            text.clear();
        }
    }
    file << text;
    file.close();
    return !file.fail();
}

} // namespace kesto
