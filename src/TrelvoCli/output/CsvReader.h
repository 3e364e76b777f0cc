#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace trelvocli {

// Reads rows of comma-separated values as spreadsheets save them: LF or CRLF line ends, a
// UTF-8 byte order mark before the first row, cells in quotes that may hold commas and
// doubled quotes. One row per line (a quoted line break is not read), and no line is ever
// held whole beyond longestLine characters.
class CsvReader
{
public:
    static constexpr std::size_t longestLine = 4096;

    enum class Outcome
    {
        Row,
        End,
        // A line longer than longestLine, refused as soon as it is seen; reading ends there.
        TooLong,
        // The text could not be read (a folder, a failing disk): errno tells why.
        Failed
    };

    explicit CsvReader(std::istream& text) : text_(text) {}

    // The cells of the next line, when the outcome is Row.
    Outcome next(std::vector<std::string>& cells);
    // The number of the line read last, from 1.
    std::size_t lineNumber() const { return lineNumber_; }
    // Nothing follows the lines read so far.
    bool atEnd();

private:
    std::istream& text_;
    std::size_t lineNumber_ = 0;
};

} // namespace trelvocli
