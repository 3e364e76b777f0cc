// CSV export of any table: a standard CSV reader gets back the header and every value, field
// for field and line for line, whatever the names and values hold.
#include "FuzzCheck.h"

#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using kesto::KRecord;
using kesto::KTableModel;
using Line = std::vector<std::string>;

namespace {

// RFC 4180 reading: fields split at commas, lines end with "\n", a field in double quotes may
// hold anything with its quotes doubled. False for text no writer of that format produces.
bool readCsv(const std::string& text, std::vector<Line>& lines)
{
    // quoted marks a field whose closing quote has been read; inQuotes marks that the reader is
    // still inside the quotes.
    Line line;
    std::string field;
    bool quoted = false;
    bool inQuotes = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes, commas and newlines belong to the field, and a doubled quote adds a
        // single one: `"b""c"` reads as b"c.
        if (inQuotes) {
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                inQuotes = false;
        } else if (c == ',' || c == '\n') {
            // A comma ends a field, and a newline ends both the field and the line, so `a,\n`
            // gives the line {a, ""}.
            line.push_back(field);
            field.clear();
            quoted = false;
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            }
        } else if (quoted || c == '"') {
            // A quote after unquoted text (`a"b`), or any character after a closing quote
            // (`"a"b`), is refused.
            if (!field.empty() || quoted)
                return false; // a quote inside an unquoted field, or text after a closing one
            quoted = inQuotes = true;
        } else {
            field += c;
        }
    }
    // The text must end just after a newline; an empty file passes with no lines, which the line
    // count check then rejects.
    return !inQuotes && line.empty() && field.empty() && !quoted;
}

std::string temporaryPath()
{
    // The process id keeps parallel fuzzing jobs from sharing one file.
    return "/tmp/kesto-csv-fuzz-" + std::to_string(::getpid()) + ".csv";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool numbered = input.ConsumeBool();
    KTableModel table;
    const int rows = input.ConsumeIntegralInRange(0, 4);
    for (int row = 0; row < rows; ++row) {
        KRecord record;
        const int pairs = input.ConsumeIntegralInRange(0, 3);
        for (int pair = 0; pair < pairs; ++pair) {
            const std::string name = input.ConsumeRandomLengthString(12);
            const std::string value = input.ConsumeRandomLengthString(24);
            record.value(&name, &value);
        }
        table.addRecord(&record);
    }

    std::string path = temporaryPath();
    // Removing any earlier file keeps a stale one from making is_open true when the export writes
    // nothing.
    std::remove(path.c_str());
    KRecord first;
    std::map<std::string, std::string> firstPairs;
    if (table.getRecord(0, &first))
        first.getValuesAsMap(&firstPairs);
    const bool written = table.exportCsv(path, numbered);
    // For example, two rows, no numbering and an empty first record must give no export, because
    // the header would have no fields.
    fuzzCheck(written == (rows > 0 && (numbered || !firstPairs.empty())),
              "export happens when there is a row and a header");
    std::ifstream file(path, std::ios::binary);
    fuzzCheck(written == file.is_open(), "a file only when there was something to write");
    if (!written)
        return 0;

    std::stringstream text;
    text << file.rdbuf();
    std::vector<Line> lines;
    fuzzCheck(readCsv(text.str(), lines), "the file is well-formed CSV");
    fuzzCheck(lines.size() == static_cast<std::size_t>(rows) + 1, "a header and a line a row");

    Line header;
    // The numbering column's header is one space, and its cells count rows from 1.
    if (numbered)
        header.emplace_back(" ");
    for (const auto& pair : firstPairs)
        header.push_back(pair.first);
    fuzzCheck(lines.front() == header, "the header names the first record's keys, sorted");
    for (int row = 0; row < rows; ++row) {
        KRecord record;
        table.getRecord(row, &record);
        Line expected;
        if (numbered)
            expected.push_back(std::to_string(row + 1));
        // Each line takes as many values as the first record has keys, read by index from each
        // record whatever names that record holds.
        for (int index = 0; index < static_cast<int>(firstPairs.size()); ++index)
            expected.push_back(record.value(index));
        fuzzCheck(lines[static_cast<std::size_t>(row) + 1] == expected,
                  "a line holds the row's values by position");
    }
    file.close();
    std::remove(path.c_str());
    return 0;
}
