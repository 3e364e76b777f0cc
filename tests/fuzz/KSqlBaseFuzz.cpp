// The statement builders, run for real on an in-memory SQLite database with any names and
// values: caller text stays data. A row reads back exactly as written, a refused text changes
// nothing, and no statement ever reaches a table it does not name.
#include "FuzzCheck.h"

#include <KestoDb/KSqLite.h>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <kesto/KStringUtil.h>
#include <map>
#include <string>
#include <vector>

using kesto::KSqlBase;
using kesto::KSqLite;
using kesto::KStringUtil;
using ValueMap = std::map<std::string, std::string>;

namespace {

// Made before any builder runs, its one row must outlive every statement; an input naming this
// table in any letter case is skipped so no builder is aimed at it on purpose.
const std::string sentinelTable = "sentinel";

// Takes the quotes off a quoted text and undoubles the inner ones; false when it is not a
// single well-formed quoted text.
bool unquote(const std::string& quoted, char quote, std::string& text)
{
    // Under two characters there is no room for both quotes, so a lone `"` is refused even though
    // it starts and ends with a quote.
    if (quoted.size() < 2 || quoted.front() != quote || quoted.back() != quote)
        return false;
    text.clear();
    // Each inner quote must be doubled, and the second quote of the pair must not be the closing
    // one: `"a""b"` gives a"b, while `"a""` and `"a"b"` are refused.
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        if (quoted[i] == quote) {
            if (quoted[i + 1] != quote || i + 2 >= quoted.size())
                return false;
            ++i;
        }
        text += quoted[i];
    }
    return true;
}

// A zero byte anywhere in a name, type or value must make the matching builder fail, as the checks
// after createTable and insert require.
bool holdsZero(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

// Only spaces are trimmed before the word is lower-cased, so " Or " counts while "AND\t" and an
// empty text do not.
bool isAndOr(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    const std::string word = first == std::string::npos
                                 ? ""
                                 : KStringUtil::toLower(text.substr(first, last - first + 1));
    return word == "and" || word == "or";
}

// Returns "?" when the query fails or yields anything but one single-column row, so the
// comparisons with "1" and "yes" fail instead of passing on nothing.
std::string singleValue(KSqLite& db, const std::string& sql)
{
    std::map<std::string, std::string> row;
    if (!db.query(sql) || !db.getNextResult(&row) || row.size() != 1)
        return "?";
    return row.begin()->second;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    std::string table = input.ConsumeRandomLengthString(24);
    const bool textColumns = input.ConsumeBool();
    const std::string type = textColumns ? "TEXT" : input.ConsumeRandomLengthString(24);
    std::string conjunction = input.ConsumeBool() ? "AND" : input.ConsumeRandomLengthString(8);
    ValueMap values;
    const int columnCount = input.ConsumeIntegralInRange(1, 3);
    // Names repeated in the map collapse, so the table may get fewer than columnCount columns.
    for (int column = 0; column < columnCount; ++column) {
        const std::string name = input.ConsumeRandomLengthString(12);
        values[name] = input.ConsumeRandomLengthString(24);
    }
    // zeroInSchema covers the table name, the type and the column names; zero also covers the
    // values, since insert takes all of them.
    bool zeroInSchema = holdsZero(table) || holdsZero(type);
    bool zero = false;
    for (const auto& [name, value] : values) {
        zeroInSchema = zeroInSchema || holdsZero(name);
        zero = zero || holdsZero(value);
    }
    zero = zero || zeroInSchema;

    std::string unquoted;
    // Both quoting forms are checked before any database exists; the round trip must hold even for
    // texts that the builders later refuse.
    fuzzCheck(unquote(KSqlBase::quote(table, KSqlBase::Quoting::Identifier), '"', unquoted) &&
                  unquoted == table,
              "an identifier quotes and unquotes back");
    fuzzCheck(unquote(KSqlBase::quote(type, KSqlBase::Quoting::Literal), '\'', unquoted) &&
                  unquoted == type,
              "a literal quotes and unquotes back");
    if (KStringUtil::toLower(table) == sentinelTable)
        return 0;

    KSqLite db;
    fuzzCheck(db.open(":memory:", true), "an in-memory database opens");
    fuzzCheck(db.exec("CREATE TABLE sentinel (kept TEXT); INSERT INTO sentinel VALUES ('yes')"),
              "the sentinel table is made");

    ValueMap columns;
    // lowered keys the values by lower-case name because a row read back is compared against it;
    // two names differing only in case collapse here, which the size test before the read-back
    // checks detects.
    ValueMap lowered;
    for (const auto& [name, value] : values) {
        columns[name] = type;
        lowered[KStringUtil::toLower(name)] = value;
    }
    const bool created = db.createTable(table, &columns, true);
    const bool inserted = db.insert(table, &values);
    // A zero byte in the schema texts must stop creation, and one anywhere must stop the insert;
    // with no zero byte nothing is required either way.
    fuzzCheck(!zeroInSchema || !created, "a name or type holding a zero byte is refused");
    fuzzCheck(!zero || !inserted, "a text holding a zero byte is refused");

    // Read-back runs only with TEXT columns and no case collisions, so every stored value compares
    // exactly with the text written.
    if (created && inserted && textColumns && lowered.size() == values.size()) {
        std::vector<std::string> names;
        for (const auto& pair : lowered)
            names.push_back(pair.first);
        ValueMap where = values;
        fuzzCheck(db.select(table, &names, &where), "the row is selected by its values");
        ValueMap row;
        fuzzCheck(db.getNextResult(&row) && row == lowered, "the row reads back as written");
        fuzzCheck(!db.getNextResult(&row), "exactly one row matches");
        fuzzCheck(db.getRowExists(table, &where), "the row exists by its values");

        // names was filled from lowered in order, so key and keyValue come from the same first
        // pair; with a single column the key and the value column are the same.
        std::string key = names.front();
        std::string keyValue = lowered.begin()->second;
        std::string valueColumn = names.back();
        std::string read;
        fuzzCheck(db.getValue(&read, table, key, keyValue, valueColumn) &&
                      read == lowered.rbegin()->second,
                  "getValue finds the value by its key");

        ValueMap change{{names.back(), "changed"}};
        // where holds every column, so with two or more columns the conjunction decides whether
        // the statement is built at all.
        const bool updated = db.update(table, &change, &where, &conjunction);
        fuzzCheck(updated == isAndOr(conjunction), "only AND or OR joins conditions");
        // When the update is refused, the unchanged row must still be there under its old values.
        ValueMap now = lowered;
        if (updated)
            now[names.back()] = "changed";
        fuzzCheck(db.getRowExists(table, &now), "the update changed what it named");
        fuzzCheck(db.deleteRows(table, &now) && !db.getRowExists(table, &now),
                  "the row is deleted by its values");
    }
    // Tables are stored under the lower-case name, which is what getTableExists looks for.
    std::string stored = KStringUtil::toLower(table);
    // A table that was never created has nothing to drop, and nothing further is checked for it.
    if (created)
        fuzzCheck(db.getTableExists(stored) && db.dropTable(table) && !db.getTableExists(stored),
                  "a created table is found and dropped");

    // After the drop only the sentinel table may be left; an index, view or second table would
    // raise the count.
    fuzzCheck(singleValue(db, "SELECT count(*) FROM sqlite_master") == "1",
              "no statement made or left another schema object");
    // group_concat gives "yes,yes" for a duplicated row and "?" comes back for an emptied table,
    // so only the untouched single row passes.
    fuzzCheck(singleValue(db, "SELECT group_concat(kept) FROM sentinel") == "yes",
              "no statement reached another table");
    db.close();
    return 0;
}
