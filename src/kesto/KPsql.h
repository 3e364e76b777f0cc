#pragma once

#include <kesto/KSqlBase.h>
#include <kesto/kesto_export.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kesto {

// A connection to a PostgreSQL server through libpq. It holds the result of the last statement
// it ran, whose rows are read by index. Copies share the connection and the result; the owner
// calls close() before the last copy goes. The connection string is not kept, so a password in
// it lives no longer than the caller's own text.
class KESTO_EXPORT KPsql : public KSqlBase
{
public:
    KPsql();
    KPsql(const KPsql& other);
    KPsql& operator=(const KPsql& other);
    ~KPsql() override;

    bool getTableExists(std::string& table) override;
    // Creates a database of that name on the server.
    bool createDatabase(std::string& name) override;
    bool createTable(std::string& table, std::map<std::string, std::string>* columns,
                     bool flag) override;
    bool dropTable(std::string& table) override;
    bool getRowExists(std::string& table, std::map<std::string, std::string>* where) override;
    bool insert(std::string& table, std::map<std::string, std::string>* values) override;
    bool update(std::string& table, std::map<std::string, std::string>* values,
                std::map<std::string, std::string>* where) override;
    bool update(std::string& table, std::map<std::string, std::string>* values,
                std::map<std::string, std::string>* where, std::string* conjunction) override;
    // Runs the query and holds its result for rowCount() and getRow().
    bool select(std::string& table, std::vector<std::string>* columns,
                std::map<std::string, std::string>* where) override;
    bool deleteRows(std::string& table, std::map<std::string, std::string>* where) override;
    bool getValue(std::string* result, std::string& table, std::string& keyColumn,
                  std::string& keyValue, std::string& valueColumn) override;
    std::string getBigIntegerColumnString(bool notNull) override;
    std::string getDecimalColumnString(int totalDigits, int fractionDigits, bool notNull) override;
    std::string getGenericTextColumnString(int length, bool notNull) override;
    std::string getIntegerColumnString(bool notNull) override;
    std::string getPrimaryKeyColumnString() override;
    std::string getTimestampColumnString() override;

    // Connects with a libpq connection string ("host=/run/db dbname=app user=me").
    bool connect(const std::string& conninfo);
    bool isOpen() const;
    void close();
    // Runs one statement (or several; the last one's result is held). True when it succeeded.
    bool query(const std::string& sql);
    long rowCount();
    int columnCount();
    bool getColumnName(std::string* name, int column);
    // The row as column name to text; a SQL NULL reads as an empty string.
    bool getRow(std::map<std::string, std::string>* row, long index);
    void clearResults();

protected:
    // Quoted by libpq for this connection, so that no server setting (such as
    // standard_conforming_strings off, where a backslash escapes) can end a literal early.
    std::optional<std::string> quoteForServer(const std::string& text, Quoting kind) const override;

private:
    // Runs sql with text parameters bound to $1, $2, ... and holds the result.
    bool queryWithParameters(const std::string& sql, const std::vector<std::string>& parameters);
    // Runs a statement whose result nobody reads (when its builder succeeded, as built says)
    // and drops any held result either way; true when it ran.
    bool runAndClear(bool built, const std::string& command);
    // Keeps a successful result, or frees a failed one; true for success.
    bool hold(pg_result* result);

    pg_conn* connection_;
    pg_result* result_;
};

} // namespace kesto
