// Writing a table as comma-separated text.
#include <KestoDb/KTableModel.h>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace kesto {

namespace {

constexpr std::uint64_t everyByte(unsigned char byte)
{
    return 0x0101010101010101ULL * byte;
}

// True when one of the eight bytes of word equals byte: XOR turns that byte into zero, and the
// classic zero-byte test tells whether any byte of the word is zero.
constexpr bool holdsByte(std::uint64_t word, unsigned char byte)
{
    const std::uint64_t x = word ^ everyByte(byte);
    return ((x - everyByte(0x01)) & ~x & everyByte(0x80)) != 0;
}

bool isSpecial(char c)
{
    return c == ',' || c == '"' || c == '\r' || c == '\n';
}

// One pass over the field, eight bytes at a time: does it hold a separator, a quote or a line
// break?
bool needsQuotes(const std::string& field)
{
    const char* data = field.data();
    const std::size_t size = field.size();
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + at, sizeof word);
        if (holdsByte(word, ',') || holdsByte(word, '"') || holdsByte(word, '\r') ||
            holdsByte(word, '\n')) {
            return true;
        }
    }
    for (; at < size; ++at) {
        if (isSpecial(data[at])) {
            return true;
        }
    }
    return false;
}

// A field holding a separator, a quote or a line break is quoted with its quotes doubled, so
// that every reader gets the value back; every other field is written exactly as stored.
void appendField(std::string& line, const std::string& field)
{
    if (!needsQuotes(field)) {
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

void appendNumber(std::string& line, long number)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    line.append(digits, end);
}

} // namespace

bool KTableModel::exportCsv(std::string& path, bool numbered)
{
    if (records_.empty() || (!numbered && records_.front().values_.empty())) {
        return false;
    }
    const std::map<std::string, std::string>& header = records_.front().values_;
    const std::size_t valueCount = header.size();

    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file) {
        return false;
    }
    std::string text;
    // Fields are separated, not terminated, by commas: each one but the first of its line
    // writes one in front of itself.
    const char* separator = "";
    const auto field = [&](const std::string& value) {
        text += separator;
        appendField(text, value);
        separator = ",";
    };
    if (numbered) {
        field(" ");
    }
    for (const auto& pair : header) {
        field(pair.first);
    }
    text += '\n';
    const std::string none;
    long number = 0;
    for (const KRecord& record : records_) {
        separator = "";
        if (numbered) {
            appendNumber(text, ++number);
            separator = ",";
        }
        // Values go by position: the header names come from the first record only, so a
        // shorter record pads with empty fields and a longer one is cut.
        auto pair = record.values_.begin();
        for (std::size_t index = 0; index < valueCount; ++index) {
            if (pair == record.values_.end()) {
                field(none);
            } else {
                field(pair->second);
                ++pair;
            }
        }
        text += '\n';
        if (text.size() >= 1 << 16) {
            file.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    return !file.fail();
}

} // namespace kesto
