#pragma once

#include <KestoDb/KRecord.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kesto {

// Record keys in sorted order, each with the result column whose value it takes: worked out once
// per result, so that rows need no lower-casing and no look-ups.
class KRecordLayout
{
public:
    // Of two equal names the first column counts, as in a row map; of two equal but for case the
    // later in that map's order wins, as setting them one by one would.
    explicit KRecordLayout(const std::vector<std::string>& columnNames);

    // The record of valueAt(column) for each key, the map built in key order, each pair placed
    // at the end without a search.
    template <typename ValueAt> KRecord build(ValueAt valueAt) const
    {
        std::map<std::string, std::string> values;
        for (const auto& [key, column] : keys_) {
            values.emplace_hint(values.end(), key, valueAt(column));
        }
        return KRecord(std::move(values));
    }

private:
    std::vector<std::pair<std::string, int>> keys_;
};

} // namespace kesto
