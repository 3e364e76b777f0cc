#pragma once

#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/readings/UnitReading.h>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace trelvocli {

// A kept reading as a row of history's output: every field a kept reading holds, in the order
// of header(), as text fields for the table or written straight as a CSV row.
class HistoryRow
{
public:
    using Fields = std::vector<std::string_view>;

    static const std::vector<trelvo::ReadingFields::Field>& fields();
    static const std::vector<std::string>& header();
    // The fields as views of the reading and of room held here, valid until the next fill()
    // or a change of the reading, so that row after row is made without allocating.
    const Fields& fill(const trelvo::UnitReading& reading);
    // The reading as one CSV row added to the end of text, with no field made on the way:
    // --csv writes millions of rows.
    static void appendCsv(const trelvo::UnitReading& reading, std::string& text);

private:
    std::string time_;
    // The numbers of the row, written out.
    std::vector<std::array<char, 24>> numbers_;
    Fields fields_;
};

} // namespace trelvocli
