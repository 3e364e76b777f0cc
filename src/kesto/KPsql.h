#pragma once

#include <kesto/KSqlBase.h>
#include <kesto/kesto_export.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kesto {

// A connection to a PostgreSQL server through libpq. It holds the result of the last statement
// it ran, whose rows are read by index. Copies share the connection and the result, and the
// destructor closes nothing: the owner, and only the owner, calls close() before the last copy
// goes, after which no copy may be used. Code that owns a connection holds it in a
// KOwnedConnection, which closes it at the end. The connection string is not kept, so a
// password in it lives no longer than the caller's own text.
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
    // Why the last connect() failed, in libpq's words with every secret of the connection
    // string masked (see maskedMessage()); empty after success.
    const std::string& connectError() const { return connectError_; }
    // The connection string as messages may show it: libpq's reading of it as keyword=value
    // pairs, the values libpq itself hides (the password) as "***". A URI libpq cannot read
    // keeps its text with its possible secrets masked: the password of its user information
    // and every query value that is not of a keyword libpq shows; any other text libpq cannot
    // read is shown as "***".
    static std::string maskedConnectionString(const std::string& conninfo);
    // A message about the connection string with its secrets masked wherever they stand, and
    // the string itself, where the message quotes it, as maskedConnectionString() shows it.
    static std::string maskedMessage(std::string message, const std::string& conninfo);
    bool isOpen() const;
    void close();
    // Of the last statement that failed: the server's SQLSTATE (empty when the failure was
    // the connection's) and its message.
    const std::string& lastErrorState() const { return lastErrorState_; }
    const std::string& lastErrorMessage() const { return lastErrorMessage_; }
    // The connection to the server broke (or was never made).
    bool connectionLost() const;
    // Runs one statement (or several; the last one's result is held). True when it succeeded.
    bool query(const std::string& sql);
    // Runs sql with text parameters bound to $1, $2, ... and holds the result.
    bool queryWithParameters(const std::string& sql, const std::vector<std::string>& parameters);
    long rowCount();
    int columnCount();
    bool getColumnName(std::string* name, int column);
    // The row as column name to text; a SQL NULL reads as an empty string.
    bool getRow(std::map<std::string, std::string>* row, long index);
    // Releases the held result; a statement still delivering rows is cancelled.
    void clearResults();

    // What nextRow() found: a further row of the same statement, the first result of the next
    // statement of the text (with its own columns), the end, or a statement that broke off.
    enum class RowFetch
    {
        Row,
        NextStatement,
        End,
        Failed
    };
    // Runs sql and has its rows handed over one at a time as they arrive, so that no whole
    // result is ever held. True when the statement was accepted: its column names can then be
    // read, and the held result is its first row (or no row at all).
    bool queryByRow(const std::string& sql);
    // The same for one statement with text parameters bound to $1, $2, ..., so that no value
    // is ever SQL.
    bool queryByRow(const std::string& sql, const std::vector<std::string>& parameters);
    // Replaces the held result with the next one of the statement started by queryByRow().
    RowFetch nextRow();
    // A field of the held result, valid until the result changes; empty for SQL NULL or a
    // place outside the result.
    std::string_view fieldText(long row, int column) const;
    // Every field of a row of the held result, as fieldText() gives them, in texts: a stream
    // reads each row whole with one check of the place rather than one a field. False, with
    // texts empty, for a row outside the result.
    bool rowTexts(long row, std::vector<std::string_view>& texts) const;

    // For a lone SELECT outside any transaction block, the names of the columns it returns,
    // found by describing it without running it; nothing for any other text, or when the
    // connection's encoding could hide a backslash inside a character of COPY text.
    std::optional<std::vector<std::string>> describeSelect(const std::string& sql);
    // Runs a SELECT that describeSelect() accepted as COPY (sql) TO STDOUT, whose rows then
    // arrive through nextCopyLine(). False, with the last error untouched, when the server
    // refused it before running it.
    bool copySelect(const std::string& sql);
    enum class CopyFetch
    {
        Line,
        End,
        Failed
    };
    // The next row of COPY text without its line end, valid until the next call; at the end,
    // or when the statement broke off, the connection is ready for the next statement.
    CopyFetch nextCopyLine(std::string_view* line);

protected:
    // Quoted by libpq for this connection, so that no server setting (such as
    // standard_conforming_strings off, where a backslash escapes) can end a literal early.
    std::optional<std::string> quoteForServer(const std::string& text, Quoting kind) const override;

private:
    // Runs a statement whose result nobody reads (when its builder succeeded, as built says)
    // and drops any held result either way; true when it ran.
    bool runAndClear(bool built, const std::string& command);
    // Keeps a successful result, or frees a failed one; true for success.
    bool hold(pg_result* result);

    // Frees the results that libpq still holds for the running statement.
    void drainResults();
    // Takes over a statement just sent (sent as libpq's send call returned) for nextRow(), and
    // holds its first result.
    bool streamSent(int sent);

    pg_conn* connection_;
    pg_result* result_;
    // A statement started by queryByRow() or copySelect() still has results to deliver.
    bool streaming_;
    // Of those, a COPY still has rows to hand over before its results.
    bool copying_;
    // The row of COPY text last handed out, owned by libpq.
    char* copyLine_;
    std::string connectError_;
    std::string lastErrorState_;
    std::string lastErrorMessage_;
};

} // namespace kesto
