#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kesto {

// A row of PostgreSQL's COPY text format: fields separated by tabs, "\N" for NULL, and a
// backslash before each tab, line break, backslash and other control character of a value.
class KCopyText
{
public:
    // The row's fields, still escaped; fields.size() of them, those the row lacks read as NULL.
    static void split(std::string_view row, std::vector<std::string_view>& fields);
    // A field's value as a held result presents it: NULL reads as an empty string.
    static std::string value(std::string_view field);
};

} // namespace kesto
