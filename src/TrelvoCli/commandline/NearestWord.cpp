/*
 * Proposes the correction for a mistyped word by optimal string alignment distance. It accepts the
 * nearest candidate only when that candidate is at most mostEdits away and the distance is smaller
 * than the typed word's length.
 */
#include <TrelvoCli/commandline/NearestWord.h>
#include <algorithm>

namespace trelvocli {

namespace {

constexpr std::size_t mostEdits = 2;

} // namespace

std::size_t NearestWord::edits(const std::string& from, const std::string& to)
{
    // Optimal string alignment: Levenshtein's table plus the swap of two neighbours.
    std::vector<std::vector<std::size_t>> cost(from.size() + 1,
                                               std::vector<std::size_t>(to.size() + 1));
    // The first column and row hold the cost of deleting or inserting a whole prefix, which equals
    // its length.
    for (std::size_t i = 0; i <= from.size(); ++i)
        cost[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j)
        cost[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i) {
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = from[i - 1] == to[j - 1] ? 0 : 1;
            cost[i][j] =
                std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1, cost[i - 1][j - 1] + change});
            // A swap of two neighbours costs one edit: for "ab" to "ba", cost[2][2] becomes
            // cost[0][0] + 1 = 1 rather than 2.
            if (i > 1 && j > 1 && from[i - 1] == to[j - 2] && from[i - 2] == to[j - 1])
                cost[i][j] = std::min(cost[i][j], cost[i - 2][j - 2] + 1);
        }
    }
    return cost[from.size()][to.size()];
}

std::optional<std::string> NearestWord::among(const std::string& typed,
                                              const std::vector<std::string>& candidates)
{
    // On a tie the first candidate wins.
    std::optional<std::string> nearest;
    // Starting one above the limit admits only distances up to two, and the strict comparison
    // keeps the earlier candidate on a tie.
    std::size_t fewest = mostEdits + 1;
    for (const std::string& candidate : candidates) {
        const std::size_t distance = edits(typed, candidate);
        // The length test keeps short words from matching anything: "ab" against "cd" is 2 edits,
        // which is not below 2, so no suggestion is made.
        if (distance < fewest && distance < typed.size()) {
            fewest = distance;
            nearest = candidate;
        }
    }
    return nearest;
}

} // namespace trelvocli
