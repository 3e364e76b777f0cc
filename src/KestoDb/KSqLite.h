#pragma once

#include <KestoDb/kestodb_export.h>
#include <initializer_list>
#include <kesto/KSqlBase.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kesto {

// A connection to one SQLite database file. It holds at most one prepared statement, whose
// rows getNextResult hands out; the table operations prepare their own statements on the same
// slot. Copies share the handles and the destructor closes nothing: the owner, and only the
// owner, calls close() before the last copy goes, after which no copy may be used. Code that
// owns a connection holds it in a kesto::KOwnedConnection, which closes it at the end.
class KESTODB_EXPORT KSqLite : public KSqlBase
{
public:
    KSqLite();
    KSqLite(const KSqLite& other);
    KSqLite& operator=(const KSqLite& other);
    ~KSqLite() override;

    bool getTableExists(std::string& table) override;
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

    // Opens the file read-write; a missing file is created only when create is true.
    bool open(const char* path, bool create);
    // Opens an existing file for reading only: no lock that a writer could wait on beyond a
    // read, and nothing is ever written or created.
    bool openReadOnly(const char* path);
    bool isOpen() const;
    void close();
    // How long a statement waits for another connection's lock before it fails as busy.
    bool setBusyTimeout(int milliseconds);
    // SQLite's primary result code and its text for the last call that failed on this
    // connection (or for the open that failed), so callers can tell the operator why.
    int lastErrorCode() const;
    std::string lastErrorMessage() const;
    // Runs one or more statements that return no rows; the current statement stays.
    bool exec(const std::string& sql);
    // Prepares sql as the current statement, whose rows getNextResult then hands out.
    bool query(const std::string& sql);
    // The same, with parameters bound as text to ?1, ?2, ... so that no value is ever SQL.
    bool query(const std::string& sql, const std::vector<std::string>& parameters);
    // Runs one statement with bound parameters to its end, rows unread; the current statement
    // is gone after. False with lastErrorCode() set when it failed.
    bool execute(const std::string& sql, const std::vector<std::string>& parameters);
    // The next row as column name to text (a SQL NULL reads as an empty string).
    bool getNextResult(std::map<std::string, std::string>* row);

    // What nextRow() found: a further row, the end of the rows, or a failure of the statement
    // (lastErrorCode() tells why), which a caller must tell from the end of the rows.
    enum class RowFetch
    {
        Row,
        End,
        Failed
    };
    // Steps the current statement to its next row, whose fields fieldText() reads by index,
    // so that a long result costs no map per row.
    RowFetch nextRow();
    // A field of the row nextRow() found, valid until the statement steps on or goes; empty
    // for SQL NULL or a column outside the row.
    std::string_view fieldText(int column);
    // A field of that row that SQLite holds as an integer, with no text made of it; none for
    // any other value (text, a real, NULL) or a column outside the row.
    std::optional<long long> fieldInteger(int column);
    void rewindResult();
    void clearResults();
    int columnCount();
    static bool fileExists(std::string& path);
    static bool deleteFile(const std::string& path);
    // Copies the whole database into path with SQLite's online backup, five pages a step,
    // reporting the pages still to copy and the source's page count after every step.
    bool copyDatabase(std::string& path, void (*progress)(int remaining, int pageCount));
    // Writes the insertion time (UTC, YYYY-MM-DD HH:MM:SS) into column of every new row.
    bool createTimestampTrigger(std::string& table, std::string& column);

private:
    // A table reads the rows of a query straight off the statement, with no map a row between.
    friend class KTableModel;

    // The start of every table operation: the table's name in lower case and its column kinds.
    struct TableOperation
    {
        std::string table;
        ColumnTypes types;
    };
    // Also brings the names in each of lists into lower case.
    TableOperation
    beginTableOperation(const std::string& table,
                        std::initializer_list<std::map<std::string, std::string>*> lists);

    bool getRow(std::map<std::string, std::string>* row, sqlite3_stmt* statement);
    bool getColumnTypes(std::map<std::string, KSqlBase::ColumnType>* types, std::string& table);
    static void formatValueList(std::map<std::string, std::string>* values);
    static void formatValueList(std::vector<std::string>* values);
    // Opens with each set of flags in turn until one succeeds; a 0 ends the attempts.
    bool openWith(const char* path, std::initializer_list<int> attempts);
    // Finalizes the current statement and prepares sql in its place.
    bool prepare(const std::string& sql);
    // Finalizes the current statement and clears the handle.
    void finalizeStatement();
    // Prepares sql with name bound to its first parameter, as the current statement.
    bool prepareWithName(const char* sql, const std::string& name);

    sqlite3* connection_;
    sqlite3_stmt* statement_;
    bool open_;
    // The failure of the last open, whose handle is gone once it has been closed.
    int openErrorCode_;
    std::string openErrorMessage_;
};

} // namespace kesto
