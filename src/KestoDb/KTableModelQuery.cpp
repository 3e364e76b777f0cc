// Loading a table from the attached PostgreSQL connection.
#include <KestoDb/KTableModel.h>
#include <exception>
#include <kesto/KPsql.h>
#include <map>

namespace kesto {

namespace {

// Keys are lower-cased by the record; of two names equal but for case the later one wins.
KRecord recordFrom(const std::map<std::string, std::string>& row)
{
    KRecord record;
    for (const auto& [name, value] : row) {
        record.value(&name, &value);
    }
    return record;
}

} // namespace

bool KTableModel::query(const std::string& sql)
{
    if (dbms_ == nullptr) {
        return false;
    }
    try {
        if (!dbms_->query(sql)) {
            return false;
        }
        records_.clear();
        const long rows = dbms_->rowCount();
        const int columns = dbms_->columnCount();
        columnNames_.clear();
        for (int column = 0; column < columns; ++column) {
            std::string name;
            dbms_->getColumnName(&name, column);
            columnNames_.push_back(name);
        }
        records_.reserve(static_cast<std::size_t>(rows));
        for (long index = 0; index < rows; ++index) {
            std::map<std::string, std::string> row;
            dbms_->getRow(&row, index); // a row that fails to arrive still becomes a record
            records_.push_back(recordFrom(row));
        }
        dbms_->clearResults();
        return true;
    } catch (const std::exception&) {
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
            records_.push_back(recordFrom(row));
        }
    }
    return true;
}

} // namespace kesto
