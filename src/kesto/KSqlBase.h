#pragma once

#include <kesto/kesto_export.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kesto {

// Abstract SQL connection: the table operations every database class offers, and the command
// builders they share. The builders quote every identifier and write every value as a string
// literal, so caller text is always data and never SQL; what they write runs on both SQLite
// and PostgreSQL.
class KESTO_EXPORT KSqlBase
{
public:
    // The kind of a column as far as the builders care: numbers or anything else.
    enum ColumnType
    {
        TextColumn = 0,
        NumericColumn = 1
    };

    virtual bool getTableExists(std::string& table) = 0;
    virtual bool createDatabase(std::string& name) = 0;
    virtual bool createTable(std::string& table, std::map<std::string, std::string>* columns,
                             bool flag) = 0;
    virtual bool dropTable(std::string& table) = 0;
    virtual bool getRowExists(std::string& table, std::map<std::string, std::string>* where) = 0;
    virtual bool insert(std::string& table, std::map<std::string, std::string>* values) = 0;
    virtual bool update(std::string& table, std::map<std::string, std::string>* values,
                        std::map<std::string, std::string>* where) = 0;
    virtual bool update(std::string& table, std::map<std::string, std::string>* values,
                        std::map<std::string, std::string>* where, std::string* conjunction) = 0;
    virtual bool select(std::string& table, std::vector<std::string>* columns,
                        std::map<std::string, std::string>* where) = 0;
    virtual bool deleteRows(std::string& table, std::map<std::string, std::string>* where) = 0;
    virtual bool getValue(std::string* result, std::string& table, std::string& keyColumn,
                          std::string& keyValue, std::string& valueColumn) = 0;
    virtual std::string getBigIntegerColumnString(bool notNull) = 0;
    virtual std::string getDecimalColumnString(int totalDigits, int fractionDigits,
                                               bool notNull) = 0;
    virtual std::string getGenericTextColumnString(int length, bool notNull) = 0;
    virtual std::string getIntegerColumnString(bool notNull) = 0;
    virtual std::string getPrimaryKeyColumnString() = 0;
    virtual std::string getTimestampColumnString() = 0;

    // What a quoted text stands for: a name ("name") or a string value ('text').
    enum class Quoting
    {
        Identifier,
        Literal
    };

    // The text in the standard SQL form of its kind: enclosed in the kind's quote mark, with
    // embedded marks doubled.
    static std::string quote(const std::string& text, Quoting kind);

protected:
    using ColumnTypes = std::map<std::string, ColumnType>;
    using ValueMap = std::map<std::string, std::string>;

    KSqlBase();
    KSqlBase(const KSqlBase& other);
    KSqlBase& operator=(const KSqlBase& other);
    virtual ~KSqlBase();

    // The text quoted the way this connection's server reads it; none when the connection
    // cannot quote it safely, and the statement is then refused. The standard form unless a
    // connection knows its server better.
    virtual std::optional<std::string> quoteForServer(const std::string& text, Quoting kind) const;

    // Each builder writes one complete statement into *command and returns true, or leaves
    // *command empty and returns false when it cannot write a sound statement: a null command,
    // a text holding a zero byte, a column type that is not a plain type declaration, or a
    // conjunction other than AND or OR. An empty where map (or a null one for select) matches
    // every row; a null where map elsewhere is refused.

    // flag true: the table is created only when it does not exist yet.
    bool createTableCmd(std::string* command, std::string& table, ValueMap* columns,
                        bool flag) const;
    bool dropTableCmd(std::string* command, std::string& table) const;
    bool getRowExistsCmd(std::string* command, std::string& table, ColumnTypes* types,
                         ValueMap* where) const;
    bool insertCmd(std::string* command, std::string& table, ColumnTypes* types,
                   ValueMap* values) const;
    bool updateCmd(std::string* command, std::string& table, ColumnTypes* types, ValueMap* values,
                   ValueMap* where, std::string* conjunction) const;
    bool selectCmd(std::string* command, std::string& table, ColumnTypes* types,
                   std::vector<std::string>* columns, ValueMap* where) const;
    bool deleteRowsCmd(std::string* command, std::string& table, ColumnTypes* types,
                       ValueMap* where) const;
    bool getValueCmd(std::string* command, std::string& table, ColumnType keyType,
                     std::string& keyColumn, std::string& keyValue, std::string& valueColumn) const;

    // SQLite reads statements up to the first zero byte and PostgreSQL text cannot hold one,
    // so text holding one is refused rather than cut short.
    static bool holdsZeroByte(const std::string& text);
    // A column type text, followed by " NOT NULL" when notNull is true.
    static std::string withNotNull(const std::string& type, bool notNull);

    // Brings every key into lower case; of two keys that become equal the later one's value
    // stays. A null map does nothing.
    static void lowerCaseKeys(ValueMap* values);
    // Brings every entry into lower case, keeping the order. A null list does nothing.
    static void lowerCaseEntries(std::vector<std::string>* names);

private:
    // The text quoted for this connection's server; throws when it cannot be, which write()
    // turns into a refused statement.
    std::string identifier(const std::string& name) const;
    std::string literal(const std::string& text) const;
    // Writes the statement that compose returns into *command; a text that cannot be quoted
    // refuses the whole statement.
    template <typename Compose> static bool write(std::string* command, Compose compose);
    std::string whereClause(const ValueMap& where, const std::string& conjunction) const;
};

} // namespace kesto
