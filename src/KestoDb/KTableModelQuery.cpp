// Loading a table from the attached PostgreSQL connection.
#include <KestoDb/KTableModel.h>
#include <exception>
#include <kesto/KPsql.h>
#include <kesto/KStringUtil.h>
#include <map>
#include <utility>

namespace kesto {

namespace {

// Record keys in sorted order, each with the result column whose value it takes: worked out once
// per result, so that rows need no lower-casing and no look-ups.
using KeyLayout = std::vector<std::pair<std::string, int>>;

// A row map keeps the first of two equal column names; lower-casing the names in that map's
// order lets the later of two names equal but for case win, as setting them one by one would.
KeyLayout keyLayoutOf(const std::vector<std::string>& columnNames)
{
    std::map<std::string, int> byName;
    for (std::size_t column = 0; column < columnNames.size(); ++column) {
        byName.emplace(columnNames[column], static_cast<int>(column));
    }
    std::map<std::string, int> byKey;
    for (const auto& [name, column] : byName) {
        byKey.insert_or_assign(KStringUtil::toLower(name), column);
    }
    return KeyLayout(byKey.begin(), byKey.end());
}

// The map is built in key order, each pair placed at the end without a search.
KRecord recordAt(const KPsql& dbms, long row, const KeyLayout& layout)
{
    std::map<std::string, std::string> values;
    for (const auto& [key, column] : layout) {
        values.emplace_hint(values.end(), key, dbms.fieldText(row, column));
    }
    return KRecord(std::move(values));
}

std::vector<std::string> columnNamesOf(KPsql& dbms)
{
    std::vector<std::string> names;
    const int columns = dbms.columnCount();
    for (int column = 0; column < columns; ++column) {
        std::string name;
        dbms.getColumnName(&name, column);
        names.push_back(name);
    }
    return names;
}

} // namespace

// Rows stream in one at a time and go straight into the table, so the whole result is never
// held beside it. Of a text of several statements the last one's rows stay.
bool KTableModel::query(const std::string& sql)
{
    if (dbms_ == nullptr) {
        return false;
    }
    try {
        if (!dbms_->queryByRow(sql)) {
            return false;
        }
        records_.clear();
        columnNames_ = columnNamesOf(*dbms_);
        KeyLayout layout = keyLayoutOf(columnNames_);
        for (;;) {
            for (long row = 0; row < dbms_->rowCount(); ++row) {
                records_.push_back(recordAt(*dbms_, row, layout));
            }
            switch (dbms_->nextRow()) {
            case KPsql::RowFetch::Row:
                break;
            case KPsql::RowFetch::NextStatement:
                records_.clear();
                columnNames_ = columnNamesOf(*dbms_);
                layout = keyLayoutOf(columnNames_);
                break;
            case KPsql::RowFetch::End:
                dbms_->clearResults();
                return true;
            case KPsql::RowFetch::Failed:
                dbms_->clearResults();
                return false;
            }
        }
    } catch (const std::exception&) {
        dbms_->clearResults();
        return false;
    }
}

bool KTableModel::query(char* sql)
{
    return sql != nullptr && query(std::string(sql));
}

bool KTableModel::loadResultSet()
{
    if (dbms_ == nullptr) {
        return false;
    }
    records_.clear();
    for (long index = 0; index < dbms_->rowCount(); ++index) {
        std::map<std::string, std::string> row;
        if (dbms_->getRow(&row, index)) {
            records_.push_back(KRecord(std::move(row)));
        }
    }
    return true;
}

} // namespace kesto
