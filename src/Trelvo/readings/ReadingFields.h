#pragma once

#include <string>
#include <vector>

namespace trelvo {

// The fields of one unit report as poll's CSV columns and the broker's JSON name them, in the
// CSV's order, so that a plant's scripts read the same names from either.
class ReadingFields
{
public:
    enum class Kind
    {
        Time,   // ISO 8601 in UTC
        Number, // a whole number
        Flag    // 1 or 0 in the CSV, true or false in JSON
    };
    struct Field
    {
        const char* name;
        Kind kind;
    };

    static const std::vector<Field>& all();
    static std::vector<std::string> names();
};

} // namespace trelvo
