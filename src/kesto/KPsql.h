#pragma once

#include <chrono>
#include <functional>
#include <kesto/KSqlBase.h>
#include <kesto/kesto_export.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pg_conn;
struct pg_result;

namespace kesto {

// A connection to a PostgreSQL server through libpq. It holds the result of the last statement
// it ran, whose rows are read by index. Copies share the connection and the result, and the
// destructor closes nothing: the owner, and only the owner, calls close() before the last copy
// goes, after which no copy may be used. Code that owns a connection holds it in a
// KOwnedConnection, which closes it at the end. The connection string is not kept, so a
// password in it lives no longer than the caller's own text. The server's notices never reach
// stderr: they go to the notice handler, or nowhere.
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

    // Connects with a libpq connection string in either of its forms ("host=/run/db dbname=app
    // user=me" or "postgresql://me@db/app"), waiting at most connect_timeout seconds a host
    // (at least 2, as libpq counts it; 30 when the string sets none).
    bool connect(const std::string& conninfo);
    // Why the last connect() failed, in libpq's words (or "the server did not answer within
    // N s"); empty after success. Of a string that cannot be read it names no part of the
    // string, only the place where reading it failed.
    const std::string& connectError() const { return connectError_; }
    // Whether the last connect() failed in a way that trying again will not mend: a string that
    // cannot be read (or would be misread), an option value libpq refuses, a host name the
    // resolver does not know, authentication refused or impossible, no such role or database,
    // no entry for it in the server's pg_hba.conf, no right to connect. Anything else (a
    // server that refuses, does not answer, is starting or stopping, has no connection to
    // spare, or a failure not known) counts as passing.
    bool connectFailureIsPermanent() const { return connectFailurePermanent_; }

    // Whether text names a server rather than a file: a postgresql:// or postgres:// URI, or
    // libpq's keyword=value pairs beginning with a keyword libpq knows.
    static bool namesServer(const std::string& text);
    // The connection string as messages may show it: libpq's reading of it as keyword=value
    // pairs, the values libpq itself hides (the password) as "***". A string libpq cannot read,
    // or a URI it would misread (an unencoded '/', '@' or '?' in a user name or password puts
    // the password's pieces into other fields), shows nothing but its scheme and "***".
    static std::string maskedConnectionString(const std::string& conninfo);
    // Where libpq reads a password from in the string, as (offset, length) of the raw text;
    // nothing for a string that maskedConnectionString() would not show.
    static std::vector<std::pair<std::size_t, std::size_t>>
    passwordPlaces(const std::string& conninfo);
    // The string with every option of defaults it does not set added in its own form (URI
    // query parameters, or keyword=value pairs); a string that cannot be read is returned as
    // it is, for connect() to refuse.
    static std::string
    withDefaults(const std::string& conninfo,
                 const std::vector<std::pair<std::string, std::string>>& defaults);

    bool isOpen() const;
    void close();
    // Of the last statement that failed: the server's SQLSTATE (empty when the failure was
    // the connection's) and its message.
    const std::string& lastErrorState() const { return lastErrorState_; }
    const std::string& lastErrorMessage() const { return lastErrorMessage_; }
    // The connection to the server broke (or was never made, or was closed after a statement
    // outlived its deadline).
    bool connectionLost() const;
    // Bounds every wait for the server within a statement (sending it, each result, each row
    // or line of a stream): past it the statement is cancelled, the connection closed, and the
    // statement fails with "the server did not answer within N s". Zero, the default: no bound.
    void setStatementDeadline(std::chrono::milliseconds deadline) { statementDeadline_ = deadline; }

    // Receives each notice the server sends (a RAISE WARNING, "terminating connection ...")
    // with its severity in the server's English word (WARNING, NOTICE, ...) and its message.
    // Called on the thread that uses the connection; copies share it. Empty: notices are
    // dropped.
    using NoticeHandler =
        std::function<void(const std::string& severity, const std::string& message)>;
    void setNoticeHandler(NoticeHandler handler);

    // The text as a string literal that this connection's server reads as the text, for a
    // statement that cannot take parameters (COPY); none without a connection or for a text
    // the connection's encoding cannot hold.
    std::optional<std::string> literal(const std::string& text) const;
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
    // Runs a SELECT that describeSelect() accepted (or one of the caller's own, with no
    // parameters) as COPY (sql) TO STDOUT, whose rows then arrive through nextCopyLine(). False,
    // with the reason as last error, when the server refused it before running it, or when the
    // connection's encoding could hide a backslash inside a character of COPY text.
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
    // The fields of a row of COPY text, still escaped: fields.size() of them, those the row
    // lacks read as NULL ("\N").
    static void splitCopyRow(std::string_view row, std::vector<std::string_view>& fields);
    // A field's value with COPY's escapes undone, in scratch when it has any; empty for NULL.
    static std::string_view copyValue(std::string_view field, std::string& scratch);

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

    // The waits for the server, each bounded by the statement deadline from startClock() on.
    void startClock();
    // Whether the statement libpq accepted (as its send call returned) reached the server.
    bool flushed(int accepted);
    // What PQexec would return for the statement just sent; null when it could not be sent
    // or the deadline passed.
    pg_result* execute(int accepted);
    // The statement's next result, as PQgetResult gives it; null at its end and when the
    // deadline passed.
    pg_result* nextResult();
    // A row of COPY text as PQgetCopyData gives it, waiting for it; -3 when the deadline passed.
    int nextCopyData(char** line);
    // Waits until the socket is ready for events; false when the deadline passed first, and
    // the statement was given up.
    bool awaitSocket(short events);
    // Cancels the statement that outlived its deadline, closes the connection and says why.
    void giveUp();
    // Notes the failure of the last statement from its result, or from the connection's
    // message when it has none.
    void noteError(const pg_result* result);

    // Why connect() refuses a string before libpq tries it: libpq cannot read it (its reason
    // with no text of the string, only places), or would misread it.
    static std::optional<std::string> readingFailure(const std::string& conninfo);
    // Drives libpq's connection to its end, each wait bounded; false when it failed.
    bool completeConnection();
    // "the server did not answer within N s".
    static std::string noAnswerWithin(std::chrono::milliseconds limit);

    pg_conn* connection_;
    pg_result* result_;
    // A statement started by queryByRow() or copySelect() still has results to deliver.
    bool streaming_;
    // Of those, a COPY still has rows to hand over before its results.
    bool copying_;
    // The row of COPY text last handed out, owned by libpq.
    char* copyLine_;
    std::string connectError_;
    bool connectFailurePermanent_;
    std::string lastErrorState_;
    std::string lastErrorMessage_;
    std::chrono::milliseconds statementDeadline_;
    std::chrono::steady_clock::time_point deadline_;
    // Shared with libpq's notice receiver and with copies, so it outlives any of them.
    std::shared_ptr<NoticeHandler> noticeHandler_;
};

} // namespace kesto
