#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace trelvo {

// Writes rows of comma-separated values; a field holding a comma, a quote or a line break is
// quoted with its quotes doubled, so any standard CSV reader gets the fields back unchanged.
// A field that a spreadsheet would run as a formula (text beginning with =, +, -, @, a tab or
// a carriage return: a station or port name) gets a ' before it; numbers, negative ones too,
// are written as they are.
class CsvWriter
{
public:
    explicit CsvWriter(std::ostream& out) : out_(out) {}

    // Each row is flushed at once, so a log being followed sees every report as it comes.
    void writeRow(const std::vector<std::string>& fields);
    static std::string field(const std::string& text);
    // One whole row, ending in a line break.
    static std::string row(const std::vector<std::string>& fields);
    // One field, quoted as field() does, added to the end of text.
    static void appendField(std::string& text, std::string_view field);

private:
    std::ostream& out_;
};

} // namespace trelvo
