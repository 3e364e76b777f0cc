/*
 * Maps result columns to lower-case record keys once per result, sorted by key.
 */
#include <KestoDb/detail/KRecordLayout.h>
#include <kesto/KStringUtil.h>

namespace kesto {

KRecordLayout::KRecordLayout(const std::vector<std::string>& columnNames)
{
    std::map<std::string, int> byName;
    for (std::size_t column = 0; column < columnNames.size(); ++column) {
        // emplace keeps the first column of a repeated name.
        byName.emplace(columnNames[column], static_cast<int>(column));
    }
    std::map<std::string, int> byKey;
    for (const auto& [name, column] : byName) {
        // byName is sorted, so "ID" comes before "id" and the column of "id" ends up under key
        // "id".
        byKey.insert_or_assign(KStringUtil::toLower(name), column);
    }
    keys_.assign(byKey.begin(), byKey.end());
}

} // namespace kesto
