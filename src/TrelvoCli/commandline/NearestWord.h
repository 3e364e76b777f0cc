#pragma once

#include <optional>
#include <string>
#include <vector>

namespace trelvocli {

// The word a typo most likely meant: the candidate fewest edits away (a letter left out, added,
// changed, or two swapped), when that is at most two and less than the word's own length.
class NearestWord
{
public:
    static std::optional<std::string> among(const std::string& typed,
                                            const std::vector<std::string>& candidates);
    // Letters to leave out, add, change or swap to turn one word into the other.
    static std::size_t edits(const std::string& from, const std::string& to);
};

} // namespace trelvocli
