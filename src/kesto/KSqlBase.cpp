/*
 * Builds SQL statement text for the database classes. Each builder first checks its inputs: null
 * pointers, zero bytes, column types and the conjunction. It then hands a composing lambda to
 * write(). Inside the lambda, identifier() and literal() quote through the overridable
 * quoteForServer(). When that returns nothing they throw Unquotable, and write() catches it and
 * refuses the whole statement. The caller therefore gets either a complete statement or an empty
 * command with false.
 */
#include <algorithm>
#include <kesto/KSqlBase.h>
#include <kesto/KStringUtil.h>
#include <stdexcept>
#include <utility>

namespace kesto {

namespace {

using ValueMap = std::map<std::string, std::string>;

// A std::string can carry embedded zero bytes, which c_str()-based APIs would silently cut at.
bool holdsZero(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

bool anyHoldsZero(const ValueMap& values)
{
    for (const auto& [name, value] : values) {
        if (holdsZero(name) || holdsZero(value)) {
            return true;
        }
    }
    return false;
}

// A type declaration such as "INTEGER PRIMARY KEY" or "NUMERIC(10,2) NOT NULL": words, numbers
// and balanced parentheses, commas only inside them. Nothing that could end the column list,
// open a literal or comment, or start another statement.
bool isPlainTypeDeclaration(const std::string& type)
{
    // depth counts open parentheses, so a comma or ')' is judged by whether it sits inside a pair.
    int depth = 0;
    bool hasWord = false;
    for (const char c : type) {
        const bool word =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        hasWord = hasWord || word;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) {
                return false;
            }
        } else if (c == ',') {
            if (depth == 0) {
                return false;
            }
        } else if (!word && c != ' ') {
            return false;
        }
    }
    // "NUMERIC(10,2)" passes, because its comma sits at depth 1. "TEXT, x" fails at the comma,
    // "INT)" fails at the ')', "TEXT;" fails at the ';', and "()" fails for want of any word
    // character.
    return depth == 0 && hasWord;
}

// Thrown by the quoting helpers when the connection cannot quote a text; never leaves a builder.
struct Unquotable : std::runtime_error
{
    // Used only as a signal between identifier()/literal() and write().
    Unquotable() : std::runtime_error("text the connection cannot quote") {}
};

// AND or OR in any case, surrounding spaces allowed; anything else is refused.
bool normalizeConjunction(const std::string& text, std::string* conjunction)
{
    // Only spaces are trimmed. "  Or " becomes "or" and then "OR". Text of nothing but spaces
    // yields npos and an empty word, which is refused.
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    const std::string word = first == std::string::npos
                                 ? ""
                                 : KStringUtil::toLower(text.substr(first, last - first + 1));
    if (word != "and" && word != "or") {
        return false;
    }
    *conjunction = word == "and" ? "AND" : "OR";
    return true;
}

// Leaves the command empty and reports failure, so a refused statement never runs.
bool refuse(std::string* command)
{
    // Clearing the command means a caller that runs *command despite the false result runs
    // nothing.
    if (command != nullptr) {
        command->clear();
    }
    return false;
}

} // namespace

KSqlBase::KSqlBase() = default;
KSqlBase::KSqlBase(const KSqlBase&) = default;
KSqlBase& KSqlBase::operator=(const KSqlBase&) = default;
KSqlBase::~KSqlBase() = default;

// O'Brien as a literal becomes 'O''Brien'. The name a"b as an identifier becomes "a""b". Marks of
// the other kind pass through unchanged.
std::string KSqlBase::quote(const std::string& text, Quoting kind)
{
    const char mark = kind == Quoting::Identifier ? '"' : '\'';
    std::string quoted(1, mark);
    for (const char c : text) {
        quoted += c;
        if (c == mark) {
            quoted += mark;
        }
    }
    return quoted + mark;
}

std::optional<std::string> KSqlBase::quoteForServer(const std::string& text, Quoting kind) const
{
    // The base class can always quote, so this never returns nothing. Only an overriding
    // connection can refuse.
    return quote(text, kind);
}

std::string KSqlBase::identifier(const std::string& name) const
{
    auto quoted = quoteForServer(name, Quoting::Identifier);
    if (!quoted) {
        // Thrown rather than returned, so a composing lambda can chain quotes freely and still
        // abort as a whole.
        throw Unquotable();
    }
    return std::move(*quoted);
}

std::string KSqlBase::literal(const std::string& text) const
{
    auto quoted = quoteForServer(text, Quoting::Literal);
    if (!quoted) {
        throw Unquotable();
    }
    return std::move(*quoted);
}

template <typename Compose> bool KSqlBase::write(std::string* command, Compose compose)
{
    // *command is assigned only after compose returns, so a throw partway leaves no half-built
    // statement. Exceptions other than Unquotable propagate.
    try {
        *command = compose();
        return true;
    } catch (const Unquotable&) {
        return refuse(command);
    }
}

// " WHERE "a" = 'x' AND "b" = 'y'", or nothing for an empty map.
std::string KSqlBase::whereClause(const ValueMap& where, const std::string& conjunction) const
{
    std::string clause;
    for (const auto& [name, value] : where) {
        // The first pair opens the clause and later pairs join with the conjunction, in the map's
        // sorted key order. For example, {a: x, b: y} with "OR" gives WHERE "a" = 'x' OR "b" =
        // 'y'.
        clause += clause.empty() ? " WHERE " : " " + conjunction + " ";
        clause += identifier(name) + " = " + literal(value);
    }
    return clause;
}

bool KSqlBase::holdsZeroByte(const std::string& text)
{
    return holdsZero(text);
}

std::string KSqlBase::withNotNull(const std::string& type, bool notNull)
{
    return notNull ? type + " NOT NULL" : type;
}

void KSqlBase::lowerCaseKeys(ValueMap* values)
{
    if (values == nullptr) {
        return;
    }
    // Walking in map order, a later key that lower-cases to the same name overwrites.
    ValueMap lowered;
    for (auto& [name, value] : *values) {
        // Keys are taken in std::map order, where upper case sorts first. {"ID": "1", "id": "2"}
        // therefore ends as {"id": "2"}.
        lowered[KStringUtil::toLower(name)] = std::move(value);
    }
    values->swap(lowered);
}

void KSqlBase::lowerCaseEntries(std::vector<std::string>* names)
{
    if (names == nullptr) {
        return;
    }
    for (auto& name : *names) {
        name = KStringUtil::toLower(name);
    }
}

bool KSqlBase::createTableCmd(std::string* command, std::string& table, ValueMap* columns,
                              bool flag) const
{
    // An empty column map is refused, because CREATE TABLE needs at least one column.
    if (command == nullptr || columns == nullptr || columns->empty() || holdsZero(table) ||
        anyHoldsZero(*columns)) {
        return refuse(command);
    }
    for (const auto& column : *columns) {
        // Type texts are pasted into the statement unquoted, so each must pass the
        // plain-declaration check before anything is written.
        if (!isPlainTypeDeclaration(column.second)) {
            return refuse(command);
        }
    }
    return write(command, [&] {
        std::string definitions;
        for (const auto& [name, type] : *columns) {
            // Lower case like every other operation's names, which PostgreSQL matches exactly.
            definitions += (definitions.empty() ? "" : ", ") +
                           identifier(KStringUtil::toLower(name)) + " " + type;
        }
        // The table name keeps its case. Only column names are lowered.
        return std::string("CREATE TABLE ") + (flag ? "IF NOT EXISTS " : "") + identifier(table) +
               " (" + definitions + ")";
    });
}

bool KSqlBase::dropTableCmd(std::string* command, std::string& table) const
{
    if (command == nullptr || holdsZero(table)) {
        return refuse(command);
    }
    return write(command, [&] { return "DROP TABLE " + identifier(table); });
}

bool KSqlBase::getRowExistsCmd(std::string* command, std::string& table, ColumnTypes*,
                               ValueMap* where) const
{
    if (command == nullptr || where == nullptr || holdsZero(table) || anyHoldsZero(*where)) {
        return refuse(command);
    }
    return write(command, [&] {
        // With an empty where map this finds any row, so it reports whether the table holds at
        // least one.
        return "SELECT 1 FROM " + identifier(table) + whereClause(*where, "AND") + " LIMIT 1";
    });
}

bool KSqlBase::insertCmd(std::string* command, std::string& table, ColumnTypes*,
                         ValueMap* values) const
{
    if (command == nullptr || values == nullptr || holdsZero(table) || anyHoldsZero(*values)) {
        return refuse(command);
    }
    return write(command, [&] {
        // No values means a row built entirely from column defaults.
        if (values->empty()) {
            return "INSERT INTO " + identifier(table) + " DEFAULT VALUES";
        }
        std::string names, literals;
        for (const auto& [name, value] : *values) {
            names += (names.empty() ? "" : ", ") + identifier(name);
            literals += (literals.empty() ? "" : ", ") + literal(value);
        }
        return "INSERT INTO " + identifier(table) + " (" + names + ") VALUES (" + literals + ")";
    });
}

bool KSqlBase::updateCmd(std::string* command, std::string& table, ColumnTypes*, ValueMap* values,
                         ValueMap* where, std::string* conjunction) const
{
    std::string joiner;
    // An empty values map is refused, because SET needs at least one assignment. The conjunction
    // is normalized into joiner before anything is built.
    if (command == nullptr || values == nullptr || values->empty() || where == nullptr ||
        conjunction == nullptr || !normalizeConjunction(*conjunction, &joiner) ||
        holdsZero(table) || anyHoldsZero(*values) || anyHoldsZero(*where)) {
        return refuse(command);
    }
    return write(command, [&] {
        std::string assignments;
        for (const auto& [name, value] : *values) {
            assignments +=
                (assignments.empty() ? "" : ", ") + identifier(name) + " = " + literal(value);
        }
        return "UPDATE " + identifier(table) + " SET " + assignments + whereClause(*where, joiner);
    });
}

bool KSqlBase::selectCmd(std::string* command, std::string& table, ColumnTypes*,
                         std::vector<std::string>* columns, ValueMap* where) const
{
    // A null where map here means no WHERE clause at all, unlike the other builders, which refuse
    // it.
    if (command == nullptr || columns == nullptr || holdsZero(table) ||
        (where != nullptr && anyHoldsZero(*where)) ||
        std::any_of(columns->begin(), columns->end(), holdsZero)) {
        return refuse(command);
    }
    return write(command, [&] {
        // Each column is named after itself, so result rows are keyed by the names asked for.
        std::string list;
        for (const auto& column : *columns) {
            // An empty column list falls back to "*" below.
            list += (list.empty() ? "" : ", ") + identifier(column) + " AS " + identifier(column);
        }
        return "SELECT " + (list.empty() ? std::string("*") : list) + " FROM " + identifier(table) +
               (where == nullptr ? "" : whereClause(*where, "AND"));
    });
}

bool KSqlBase::deleteRowsCmd(std::string* command, std::string& table, ColumnTypes*,
                             ValueMap* where) const
{
    if (command == nullptr || where == nullptr || holdsZero(table) || anyHoldsZero(*where)) {
        return refuse(command);
    }
    // An empty where map deletes every row of the table.
    return write(command,
                 [&] { return "DELETE FROM " + identifier(table) + whereClause(*where, "AND"); });
}

bool KSqlBase::getValueCmd(std::string* command, std::string& table, ColumnType,
                           std::string& keyColumn, std::string& keyValue,
                           std::string& valueColumn) const
{
    if (command == nullptr || holdsZero(table) || holdsZero(keyColumn) || holdsZero(keyValue) ||
        holdsZero(valueColumn)) {
        return refuse(command);
    }
    // The key is compared as text whatever its column's kind: both databases convert a text
    // literal to a number column's type themselves.
    return write(command, [&] {
        // A single-pair map reuses the where-clause quoting for the key.
        return "SELECT " + identifier(valueColumn) + " AS " + identifier(valueColumn) + " FROM " +
               identifier(table) + whereClause({{keyColumn, keyValue}}, "AND") + " LIMIT 1";
    });
}

} // namespace kesto
