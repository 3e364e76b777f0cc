// The table operations of KPsql, on the same command builders as the SQLite connection.
#include <kesto/KPsql.h>
#include <kesto/KStringUtil.h>
#include <libpq-fe.h>

namespace kesto {

std::optional<std::string> KPsql::quoteForServer(const std::string& text, Quoting kind) const
{
    if (connection_ == nullptr) {
        return std::nullopt; // only the server knows how it reads text
    }
    char* quoted = kind == Quoting::Identifier
                       ? PQescapeIdentifier(connection_, text.data(), text.size())
                       : PQescapeLiteral(connection_, text.data(), text.size());
    if (quoted == nullptr) {
        return std::nullopt; // not valid in the connection's encoding
    }
    std::string result(quoted);
    PQfreemem(quoted);
    return result;
}

std::optional<std::string> KPsql::literal(const std::string& text) const
{
    return holdsZeroByte(text) ? std::nullopt : quoteForServer(text, Quoting::Literal);
}

// The command runs only when it was built, and results are cleared on either path; the result is
// true only when the built command also ran.
bool KPsql::runAndClear(bool built, const std::string& command)
{
    const bool ran = built && query(command);
    clearResults();
    return ran;
}

// Checks for the name exactly as given, without the lowercasing the other table methods apply. It
// is bound as parameter $1, not spliced in, and counts only ordinary or partitioned tables visible
// on the search path.
bool KPsql::getTableExists(std::string& table)
{
    if (holdsZeroByte(table) ||
        !queryWithParameters("SELECT c.relname FROM pg_catalog.pg_class c "
                             "WHERE c.relname = $1 AND c.relkind IN ('r', 'p') "
                             "AND pg_catalog.pg_table_is_visible(c.oid)",
                             {table})) {
        return false;
    }
    const bool found = rowCount() > 0;
    clearResults();
    return found;
}

bool KPsql::createDatabase(std::string& name)
{
    // The name is quoted as an identifier by the server's own rules, so its case is kept; text
    // with a zero byte, text invalid in the connection's encoding, or no connection at all makes
    // it return false without running anything.
    const auto quoted =
        holdsZeroByte(name) ? std::nullopt : quoteForServer(name, Quoting::Identifier);
    return quoted && runAndClear(true, "CREATE DATABASE " + *quoted);
}

bool KPsql::createTable(std::string& table, std::map<std::string, std::string>* columns, bool flag)
{
    // Table and column names are lowercased before the command is built, so every operation here
    // addresses the same name whatever case the caller uses.
    std::string name = KStringUtil::toLower(table);
    std::string command;
    return runAndClear(createTableCmd(&command, name, columns, flag), command);
}

bool KPsql::dropTable(std::string& table)
{
    std::string name = KStringUtil::toLower(table);
    std::string command;
    return runAndClear(dropTableCmd(&command, name), command);
}

bool KPsql::getRowExists(std::string& table, std::map<std::string, std::string>* where)
{
    std::string name = KStringUtil::toLower(table);
    ColumnTypes types;
    lowerCaseKeys(where);
    std::string command;
    // The short-circuit queries only a built command and counts only rows from a query that ran;
    // results are cleared whether or not anything was found.
    const bool found =
        getRowExistsCmd(&command, name, &types, where) && query(command) && rowCount() > 0;
    clearResults();
    return found;
}

bool KPsql::insert(std::string& table, std::map<std::string, std::string>* values)
{
    std::string name = KStringUtil::toLower(table);
    ColumnTypes types;
    lowerCaseKeys(values);
    std::string command;
    return runAndClear(insertCmd(&command, name, &types, values), command);
}

bool KPsql::update(std::string& table, std::map<std::string, std::string>* values,
                   std::map<std::string, std::string>* where)
{
    std::string conjunction = "AND";
    return update(table, values, where, &conjunction);
}

bool KPsql::update(std::string& table, std::map<std::string, std::string>* values,
                   std::map<std::string, std::string>* where, std::string* conjunction)
{
    if (values == nullptr || where == nullptr || conjunction == nullptr) {
        return false;
    }
    std::string name = KStringUtil::toLower(table);
    ColumnTypes types;
    lowerCaseKeys(values);
    lowerCaseKeys(where);
    std::string command;
    return runAndClear(updateCmd(&command, name, &types, values, where, conjunction), command);
}

bool KPsql::select(std::string& table, std::vector<std::string>* columns,
                   std::map<std::string, std::string>* where)
{
    std::string name = KStringUtil::toLower(table);
    ColumnTypes types;
    lowerCaseEntries(columns);
    lowerCaseKeys(where);
    std::string command;
    // Unlike the other operations, this one leaves its results in place for the caller to read, so
    // the caller must clear them.
    return selectCmd(&command, name, &types, columns, where) && query(command);
}

bool KPsql::deleteRows(std::string& table, std::map<std::string, std::string>* where)
{
    std::string name = KStringUtil::toLower(table);
    ColumnTypes types;
    std::string command;
    return runAndClear(deleteRowsCmd(&command, name, &types, where), command);
}

bool KPsql::getValue(std::string* result, std::string& table, std::string& keyColumn,
                     std::string& keyValue, std::string& valueColumn)
{
    if (result == nullptr) {
        return false;
    }
    std::string name = KStringUtil::toLower(table);
    std::string key = KStringUtil::toLower(keyColumn);
    std::string column = KStringUtil::toLower(valueColumn);
    std::string command;
    std::map<std::string, std::string> row;
    // Only the first row is read, and it is copied into row before the results are cleared. A row
    // lacking the column still returns true, with an empty result.
    const bool found = getValueCmd(&command, name, TextColumn, key, keyValue, column) &&
                       query(command) && getRow(&row, 0);
    clearResults();
    if (found) {
        const auto value = row.find(valueColumn); // the name exactly as the caller gave it
        *result = value == row.end() ? std::string() : value->second;
    }
    return found;
}

std::string KPsql::getBigIntegerColumnString(bool notNull)
{
    return withNotNull("BIGINT", notNull);
}

std::string KPsql::getDecimalColumnString(int totalDigits, int fractionDigits, bool notNull)
{
    // With 10 and 2 this gives "NUMERIC(10,2)", and withNotNull applies the notNull flag.
    return withNotNull("NUMERIC(" + KStringUtil::toString(totalDigits) + "," +
                           KStringUtil::toString(fractionDigits) + ")",
                       notNull);
}

std::string KPsql::getGenericTextColumnString(int length, bool notNull)
{
    // A length above zero bounds the text, as 255 gives "VARCHAR(255)"; zero or a negative length
    // gives unbounded TEXT.
    return withNotNull(length > 0 ? "VARCHAR(" + KStringUtil::toString(length) + ")" : "TEXT",
                       notNull);
}

std::string KPsql::getIntegerColumnString(bool notNull)
{
    return withNotNull("INTEGER", notNull);
}

std::string KPsql::getPrimaryKeyColumnString()
{
    return "SERIAL PRIMARY KEY";
}

std::string KPsql::getTimestampColumnString()
{
    return "TIMESTAMP";
}

} // namespace kesto
