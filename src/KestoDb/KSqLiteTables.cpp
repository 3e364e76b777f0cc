// The table operations of KSqLite: names are brought into lower case, the base class writes
// the statement and the connection runs it.
#include <KestoDb/KSqLite.h>
#include <exception>
#include <kesto/KStringUtil.h>
#include <sqlite3.h>

namespace kesto {

// Looks the table up in sqlite_master with the name bound as parameter 1, then compares each
// returned name with the wanted one after lowering both, stopping at the first match. The
// statement is finalized after stepping, and also when a std::exception is thrown.
bool KSqLite::getTableExists(std::string& table)
{
    try {
        if (!prepareWithName("SELECT name FROM sqlite_master WHERE type='table' AND name=?1",
                             table)) {
            return false;
        }
        const std::string wanted = KStringUtil::toLower(table);
        bool found = false;
        // Any step result other than SQLITE_ROW ends the loop, so a step error reads the same as
        // no match.
        while (!found && sqlite3_step(statement_) == SQLITE_ROW) {
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement_, 0));
            found = name != nullptr && KStringUtil::toLower(name) == wanted;
        }
        finalizeStatement();
        return found;
    } catch (const std::exception&) {
        finalizeStatement();
        return false;
    }
}

// The name argument is ignored: success means only that a connection is open.
bool KSqLite::createDatabase(std::string&)
{
    return isOpen(); // the database is the file that open() opened or created
}

// The table name is lowered before the base class writes the statement. The statement runs only
// when writing it succeeded, and flag goes through unchanged.
bool KSqLite::createTable(std::string& table, std::map<std::string, std::string>* columns,
                          bool flag)
{
    if (columns == nullptr) {
        return false;
    }
    std::string name = KStringUtil::toLower(table);
    std::string command;
    return createTableCmd(&command, name, columns, flag) && exec(command);
}

// Any std::exception thrown while writing or running the statement is reported as false.
bool KSqLite::dropTable(std::string& table)
{
    try {
        std::string name = KStringUtil::toLower(table);
        std::string command;
        return dropTableCmd(&command, name) && exec(command);
    } catch (const std::exception&) {
        return false;
    }
}

bool KSqLite::getRowExists(std::string& table, std::map<std::string, std::string>* where)
{
    if (where == nullptr) {
        return false;
    }
    // The keys of the caller's where map are lowered in place here, before the statement is
    // written.
    auto operation = beginTableOperation(table, {where});
    std::string command;
    if (!getRowExistsCmd(&command, operation.table, &operation.types, where) || !prepare(command)) {
        return false;
    }
    // A step error is reported the same as no matching row.
    const bool found = sqlite3_step(statement_) == SQLITE_ROW;
    finalizeStatement();
    return found;
}

bool KSqLite::insert(std::string& table, std::map<std::string, std::string>* values)
{
    if (values == nullptr) {
        return false;
    }
    // The keys of values are lowered in place, so the caller's map comes back with lower-case
    // keys.
    auto operation = beginTableOperation(table, {values});
    std::string command;
    return insertCmd(&command, operation.table, &operation.types, values) && exec(command);
}

bool KSqLite::update(std::string& table, std::map<std::string, std::string>* values,
                     std::map<std::string, std::string>* where)
{
    // Without a conjunction, the where conditions are joined with AND.
    std::string conjunction = "AND";
    return update(table, values, where, &conjunction);
}

bool KSqLite::update(std::string& table, std::map<std::string, std::string>* values,
                     std::map<std::string, std::string>* where, std::string* conjunction)
{
    if (values == nullptr || where == nullptr || conjunction == nullptr) {
        return false;
    }
    // Both maps have their keys lowered in place before the statement is written.
    auto operation = beginTableOperation(table, {values, where});
    std::string command;
    return updateCmd(&command, operation.table, &operation.types, values, where, conjunction) &&
           exec(command);
}

// Unlike the other operations, the statement is only prepared: stepping through it and finalizing
// it are left to the caller.
bool KSqLite::select(std::string& table, std::vector<std::string>* columns,
                     std::map<std::string, std::string>* where)
{
    if (columns == nullptr) {
        return false;
    }
    auto operation = beginTableOperation(table, {where});
    // Each requested column name is lowered in place.
    formatValueList(columns);
    std::string command;
    return selectCmd(&command, operation.table, &operation.types, columns, where) &&
           prepare(command);
}

bool KSqLite::deleteRows(std::string& table, std::map<std::string, std::string>* where)
{
    // Only the table name is lowered here; where reaches the base class with its keys as the
    // caller gave them.
    auto operation = beginTableOperation(table, {});
    std::string command;
    return deleteRowsCmd(&command, operation.table, &operation.types, where) && exec(command);
}

// Both column names are lowered for the statement. result is written only when a row comes back,
// and it becomes empty when that row has no column under valueColumn.
bool KSqLite::getValue(std::string* result, std::string& table, std::string& keyColumn,
                       std::string& keyValue, std::string& valueColumn)
{
    if (result == nullptr) {
        return false;
    }
    auto operation = beginTableOperation(table, {});
    // The type is looked up under keyColumn before lowering; a key column missing from the map is
    // written as text.
    const auto type = operation.types.find(keyColumn);
    std::string key = KStringUtil::toLower(keyColumn);
    std::string column = KStringUtil::toLower(valueColumn);
    std::string command;
    if (!getValueCmd(&command, operation.table,
                     type == operation.types.end() ? TextColumn : type->second, key, keyValue,
                     column) ||
        !prepare(command)) {
        return false;
    }
    std::map<std::string, std::string> row;
    // getRow runs only when the step produced a row, and found needs both to succeed.
    const bool found = sqlite3_step(statement_) == SQLITE_ROW && getRow(&row, statement_);
    finalizeStatement();
    if (found) {
        const auto value = row.find(valueColumn); // the name exactly as the caller gave it
        *result = value == row.end() ? std::string() : value->second;
    }
    return found;
}

std::string KSqLite::getBigIntegerColumnString(bool notNull)
{
    return withNotNull("INTEGER", notNull);
}

// Precision and scale are ignored: the column is declared FLOAT whatever they are.
std::string KSqLite::getDecimalColumnString(int, int, bool notNull)
{
    return withNotNull("FLOAT", notNull);
}

// The length is ignored, so every text column is declared TEXT.
std::string KSqLite::getGenericTextColumnString(int, bool notNull)
{
    return withNotNull("TEXT", notNull);
}

std::string KSqLite::getIntegerColumnString(bool notNull)
{
    return withNotNull("INTEGER", notNull);
}

// In SQLite a column declared exactly this way aliases the rowid.
std::string KSqLite::getPrimaryKeyColumnString()
{
    return "INTEGER PRIMARY KEY";
}

std::string KSqLite::getTimestampColumnString()
{
    return "DATE";
}

// Refuses names that hold a zero byte, and quotes every name as an identifier. After each insert,
// the trigger sets column to the current date and time on the row just inserted. For table log,
// the trigger is named insert_log_timeStamp. The table name is not lowered here.
bool KSqLite::createTimestampTrigger(std::string& table, std::string& column)
{
    if (holdsZeroByte(table) || holdsZeroByte(column)) {
        return false;
    }
    const std::string quotedTable = quote(table, Quoting::Identifier);
    return exec("CREATE TRIGGER " + quote("insert_" + table + "_timeStamp", Quoting::Identifier) +
                " AFTER INSERT ON " + quotedTable + " BEGIN UPDATE " + quotedTable + " SET " +
                quote(column, Quoting::Identifier) +
                " = DATETIME('NOW') WHERE rowid = new.rowid; END;");
}

// Lowers the table name, fetches the column types under that name, and lowers the keys of each
// given map in place.
KSqLite::TableOperation
KSqLite::beginTableOperation(const std::string& table,
                             std::initializer_list<std::map<std::string, std::string>*> lists)
{
    TableOperation operation{KStringUtil::toLower(table), {}};
    getColumnTypes(&operation.types, operation.table);
    for (auto* list : lists) {
        formatValueList(list);
    }
    return operation;
}

// The output map is cleared first, so a failed lookup leaves it empty. The rule is a
// case-sensitive substring test: for example, a declared type "BIG INTEGER" is numeric, while
// "FLOAT" or "integer" count as text.
bool KSqLite::getColumnTypes(std::map<std::string, KSqlBase::ColumnType>* types, std::string& table)
{
    if (types == nullptr) {
        return false;
    }
    types->clear();
    if (!prepareWithName("SELECT name, type FROM sqlite_master WHERE name = ?1",
                         KStringUtil::toLower(table))) {
        return false;
    }
    std::map<std::string, std::string> row;
    // Reading stops at the first step that gives no row or the first row getRow cannot read.
    while (sqlite3_step(statement_) == SQLITE_ROW && getRow(&row, statement_)) {
        const std::string& type = row["type"];
        const bool numeric =
            type.find("INTEGER") != std::string::npos || type.find("REAL") != std::string::npos;
        (*types)[row["name"]] = numeric ? NumericColumn : TextColumn;
    }
    return true;
}

// Lowers each key of the map.
void KSqLite::formatValueList(std::map<std::string, std::string>* values)
{
    lowerCaseKeys(values);
}

// Lowers each entry of the vector.
void KSqLite::formatValueList(std::vector<std::string>* values)
{
    lowerCaseEntries(values);
}

} // namespace kesto
