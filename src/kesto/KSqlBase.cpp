#include <kesto/KSqlBase.h>
#include <kesto/KStringUtil.h>
#include <utility>

namespace kesto {

namespace {

using ValueMap = std::map<std::string, std::string>;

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
    return depth == 0 && hasWord;
}

// " WHERE "a" = 'x' AND "b" = 'y'", or nothing for an empty map.
std::string whereClause(const ValueMap& where, const std::string& conjunction)
{
    std::string clause;
    for (const auto& [name, value] : where) {
        clause += clause.empty() ? " WHERE " : " " + conjunction + " ";
        clause += KSqlBase::quoteIdentifier(name) + " = " + KSqlBase::quoteLiteral(value);
    }
    return clause;
}

// AND or OR in any case, surrounding spaces allowed; anything else is refused.
bool normalizeConjunction(const std::string& text, std::string* conjunction)
{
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

std::string KSqlBase::quoteIdentifier(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

std::string KSqlBase::quoteLiteral(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    return quoted + '\'';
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
                              bool flag)
{
    if (command == nullptr || columns == nullptr || columns->empty() || holdsZero(table) ||
        anyHoldsZero(*columns)) {
        return refuse(command);
    }
    std::string definitions;
    for (const auto& [name, type] : *columns) {
        if (!isPlainTypeDeclaration(type)) {
            return refuse(command);
        }
        // Lower case like every other operation's names, which PostgreSQL matches exactly.
        definitions += (definitions.empty() ? "" : ", ") +
                       quoteIdentifier(KStringUtil::toLower(name)) + " " + type;
    }
    *command = std::string("CREATE TABLE ") + (flag ? "IF NOT EXISTS " : "") +
               quoteIdentifier(table) + " (" + definitions + ")";
    return true;
}

bool KSqlBase::dropTableCmd(std::string* command, std::string& table)
{
    if (command == nullptr || holdsZero(table)) {
        return refuse(command);
    }
    *command = "DROP TABLE " + quoteIdentifier(table);
    return true;
}

bool KSqlBase::getRowExistsCmd(std::string* command, std::string& table, ColumnTypes*,
                               ValueMap* where)
{
    if (command == nullptr || where == nullptr || holdsZero(table) || anyHoldsZero(*where)) {
        return refuse(command);
    }
    *command = "SELECT 1 FROM " + quoteIdentifier(table) + whereClause(*where, "AND") + " LIMIT 1";
    return true;
}

bool KSqlBase::insertCmd(std::string* command, std::string& table, ColumnTypes*, ValueMap* values)
{
    if (command == nullptr || values == nullptr || holdsZero(table) || anyHoldsZero(*values)) {
        return refuse(command);
    }
    if (values->empty()) {
        *command = "INSERT INTO " + quoteIdentifier(table) + " DEFAULT VALUES";
        return true;
    }
    std::string names, literals;
    for (const auto& [name, value] : *values) {
        names += (names.empty() ? "" : ", ") + quoteIdentifier(name);
        literals += (literals.empty() ? "" : ", ") + quoteLiteral(value);
    }
    *command =
        "INSERT INTO " + quoteIdentifier(table) + " (" + names + ") VALUES (" + literals + ")";
    return true;
}

bool KSqlBase::updateCmd(std::string* command, std::string& table, ColumnTypes*, ValueMap* values,
                         ValueMap* where, std::string* conjunction)
{
    std::string joiner;
    if (command == nullptr || values == nullptr || values->empty() || where == nullptr ||
        conjunction == nullptr || !normalizeConjunction(*conjunction, &joiner) ||
        holdsZero(table) || anyHoldsZero(*values) || anyHoldsZero(*where)) {
        return refuse(command);
    }
    std::string assignments;
    for (const auto& [name, value] : *values) {
        assignments +=
            (assignments.empty() ? "" : ", ") + quoteIdentifier(name) + " = " + quoteLiteral(value);
    }
    *command =
        "UPDATE " + quoteIdentifier(table) + " SET " + assignments + whereClause(*where, joiner);
    return true;
}

bool KSqlBase::selectCmd(std::string* command, std::string& table, ColumnTypes*,
                         std::vector<std::string>* columns, ValueMap* where)
{
    if (command == nullptr || columns == nullptr || holdsZero(table) ||
        (where != nullptr && anyHoldsZero(*where))) {
        return refuse(command);
    }
    // Each column is named after itself, so result rows are keyed by the names asked for.
    std::string list;
    for (const auto& column : *columns) {
        if (holdsZero(column)) {
            return refuse(command);
        }
        list +=
            (list.empty() ? "" : ", ") + quoteIdentifier(column) + " AS " + quoteIdentifier(column);
    }
    *command = "SELECT " + (list.empty() ? std::string("*") : list) + " FROM " +
               quoteIdentifier(table) + (where == nullptr ? "" : whereClause(*where, "AND"));
    return true;
}

bool KSqlBase::deleteRowsCmd(std::string* command, std::string& table, ColumnTypes*,
                             ValueMap* where)
{
    if (command == nullptr || where == nullptr || holdsZero(table) || anyHoldsZero(*where)) {
        return refuse(command);
    }
    *command = "DELETE FROM " + quoteIdentifier(table) + whereClause(*where, "AND");
    return true;
}

bool KSqlBase::getValueCmd(std::string* command, std::string& table, ColumnType,
                           std::string& keyColumn, std::string& keyValue, std::string& valueColumn)
{
    if (command == nullptr || holdsZero(table) || holdsZero(keyColumn) || holdsZero(keyValue) ||
        holdsZero(valueColumn)) {
        return refuse(command);
    }
    // The key is compared as text whatever its column's kind: both databases convert a text
    // literal to a number column's type themselves.
    *command = "SELECT " + quoteIdentifier(valueColumn) + " AS " + quoteIdentifier(valueColumn) +
               " FROM " + quoteIdentifier(table) + whereClause({{keyColumn, keyValue}}, "AND") +
               " LIMIT 1";
    return true;
}

} // namespace kesto
