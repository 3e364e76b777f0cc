/*
 * Exercises KSqLite's table helpers on a fresh SQLite file per case: creating and dropping tables,
 * building insert, select, update and delete from name-value maps, keyed lookups, a timestamp
 * trigger and the column type texts. The fixture opens the file, creates a table named "Basics"
 * that is stored as "basics", and closes the connection afterwards. rowsOf runs raw SQL through
 * query and drains getNextResult into rows. CountingSqLite overrides the four-argument update to
 * show that the three-argument form passes through it. The maps are passed by pointer and their
 * keys come back lower-cased, so the cases check both the database and the caller's maps.
 */
#include "InjectionCases.h"

#include <KestoDb/KSqLite.h>
#include <TemporaryFolder.h>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <vector>

using kesto::KSqLite;
using Row = std::map<std::string, std::string>;
using Rows = std::vector<Row>;

namespace {

class KSqLiteTables : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The file lies in the fixture's own temporary folder and open creates it, so no table
        // carries over from one case to the next.
        const std::string path = folder.file("tables.sqlite");
        ASSERT_TRUE(db.open(path.c_str(), true));
        ASSERT_TRUE(db.exec("PRAGMA synchronous = OFF")); // many small statements, no crash test
        std::string table = "Basics";
        // The DATE column "stamp" is filled only in the trigger cases; elsewhere it stays null.
        Row columns{{"parameter", "INTEGER"}, {"value", "TEXT"}, {"stamp", "DATE"}};
        ASSERT_TRUE(db.createTable(table, &columns, false));
    }
    void TearDown() override { db.close(); }

    // Drains the whole result of sql into maps keyed by column name, in the order SQLite returns
    // the rows.
    Rows rowsOf(const std::string& sql)
    {
        Rows rows;
        Row row;
        EXPECT_TRUE(db.query(sql)) << sql;
        while (db.getNextResult(&row)) {
            rows.push_back(row);
        }
        return rows;
    }

    TemporaryFolder folder;
    KSqLite db;
    // The name "Basics" is stored under, since createTable lower-cases it.
    std::string basics = "basics";
};

// Its four-argument update only counts calls and passes them on.
class CountingSqLite : public KSqLite
{
public:
    using KSqLite::update;
    bool update(std::string& table, Row* values, Row* where, std::string* conjunction) override
    {
        // The conjunction is recorded before forwarding, as an empty string when none is given, so
        // a caller can see what the three-argument form supplied.
        lastConjunction = conjunction == nullptr ? "" : *conjunction;
        ++calls;
        return KSqLite::update(table, values, where, conjunction);
    }
    int calls = 0;
    std::string lastConjunction;
};

} // namespace

TEST_F(KSqLiteTables, TableNamesAreStoredInLowerCaseAndLookedUpExactly)
{
    std::string upper = "Basics", missing = "nothing";
    // Lookups compare exactly against the stored lower-case name, so "basics" exists but "Basics"
    // does not.
    EXPECT_TRUE(db.getTableExists(basics));
    EXPECT_FALSE(db.getTableExists(upper));
    EXPECT_FALSE(db.getTableExists(missing));

    Row columns{{"a", "TEXT"}};
    // createTable lower-cases first, so "Basics" collides with the existing table. With the last
    // flag set an existing table counts as success, and a null column map fails.
    EXPECT_FALSE(db.createTable(upper, &columns, false)) << "exists already";
    EXPECT_TRUE(db.createTable(upper, &columns, true)) << "flag: only when missing";
    EXPECT_FALSE(db.createTable(missing, nullptr, false));
    // dropTable also lower-cases, so "Basics" drops "basics", and a second drop fails because
    // nothing is left.
    EXPECT_TRUE(db.dropTable(upper));
    EXPECT_FALSE(db.getTableExists(basics));
    EXPECT_FALSE(db.dropTable(upper));
    EXPECT_TRUE(db.createDatabase(missing));
}

TEST_F(KSqLiteTables, InsertSelectUpdateDeleteWithCallerNamesLowerCased)
{
    // insert lower-cases the caller's map in place. Keys that collide collapse to one, and the
    // later in byte order wins: "PARAMETER" sorts before "parameter", so "baud" is lost to
    // "speed".
    Row values{{"Parameter", "comPort"}, {"Value", "3"}};
    EXPECT_TRUE(db.insert(basics, &values));
    EXPECT_EQ(values, (Row{{"parameter", "comPort"}, {"value", "3"}}));
    Row more{{"PARAMETER", "baud"}, {"parameter", "speed"}, {"value", "19200"}};
    EXPECT_TRUE(db.insert(basics, &more));
    EXPECT_EQ(more, (Row{{"parameter", "speed"}, {"value", "19200"}})) << "later key wins";
    EXPECT_FALSE(db.insert(basics, nullptr));

    // select lower-cases the column list and the where map in place and leaves the matching rows
    // to getNextResult. A null column list fails, while a null where map selects every row.
    std::vector<std::string> columns{"Value"};
    Row where{{"Parameter", "comPort"}};
    ASSERT_TRUE(db.select(basics, &columns, &where));
    EXPECT_EQ(columns, std::vector<std::string>{"value"});
    EXPECT_EQ(where, (Row{{"parameter", "comPort"}}));
    Row row;
    EXPECT_TRUE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"value", "3"}}));
    EXPECT_FALSE(db.getNextResult(&row));
    EXPECT_FALSE(db.select(basics, nullptr, &where));
    ASSERT_TRUE(db.select(basics, &columns, nullptr)) << "no where map: every row";
    EXPECT_EQ(db.columnCount(), 1);

    // The three-argument update succeeds even when no row matches. A null values or where map
    // fails, and so does a null conjunction in the four-argument form.
    Row change{{"Value", "4"}}, noMatch{{"parameter", "nothing"}};
    EXPECT_TRUE(db.update(basics, &change, &noMatch)) << "matching no row is no failure";
    EXPECT_TRUE(db.update(basics, &change, &where));
    EXPECT_FALSE(db.update(basics, &change, nullptr));
    EXPECT_FALSE(db.update(basics, nullptr, &where));
    EXPECT_FALSE(db.update(basics, &change, &where, nullptr));
    // value is a TEXT column, so "19200" sorts before "4" as a string, which fixes the expected
    // order.
    EXPECT_EQ(rowsOf("SELECT parameter, value FROM basics ORDER BY value"),
              (Rows{{{"parameter", "speed"}, {"value", "19200"}},
                    {{"parameter", "comPort"}, {"value", "4"}}}));

    Row both{{"parameter", "comPort"}, {"value", "19200"}};
    Row reset{{"value", "0"}};
    // With "or" the where pairs match either row, comPort by parameter and speed by value 19200,
    // so both rows become 0.
    std::string conjunction = "or";
    EXPECT_TRUE(db.update(basics, &reset, &both, &conjunction));
    EXPECT_EQ(rowsOf("SELECT value FROM basics"), (Rows{{{"value", "0"}}, {{"value", "0"}}}));

    Row exists{{"Parameter", "speed"}};
    // getRowExists matches with a lower-cased where map and fails when given a null one.
    EXPECT_TRUE(db.getRowExists(basics, &exists));
    EXPECT_FALSE(db.getRowExists(basics, &noMatch));
    EXPECT_FALSE(db.getRowExists(basics, nullptr));

    // deleteRows refuses a null map and succeeds on a map that matches nothing. An empty map
    // deletes every row.
    EXPECT_FALSE(db.deleteRows(basics, nullptr));
    EXPECT_TRUE(db.deleteRows(basics, &noMatch));
    EXPECT_TRUE(db.deleteRows(basics, &exists));
    EXPECT_EQ(rowsOf("SELECT parameter FROM basics"), (Rows{{{"parameter", "comPort"}}}));
    Row everything;
    EXPECT_TRUE(db.deleteRows(basics, &everything));
    EXPECT_TRUE(rowsOf("SELECT * FROM basics").empty());
}

TEST_F(KSqLiteTables, GetValueReadsTheNamedColumnOfTheKeyedRow)
{
    Row values{{"parameter", "comPort"}, {"value", "3"}};
    ASSERT_TRUE(db.insert(basics, &values));
    // getValue finds the row whose key column equals the key value and writes that row's value
    // column into result. Table and key column names match in any case, but the key value must
    // match exactly, so "comport" finds nothing. Asking for "Value" reports a find yet leaves
    // result empty. On a miss result keeps "untouched".
    const struct
    {
        std::string table, keyColumn, keyValue, valueColumn;
        bool found;
        std::string result;
    } cases[] = {
        {"Basics", "Parameter", "comPort", "value", true, "3"},
        {"basics", "parameter", "comPort", "Value", true, ""}, // result column is "value"
        {"basics", "parameter", "comport", "value", false, "untouched"},
        {"basics", "parameter", "nothing", "value", false, "untouched"},
        {"missing", "parameter", "comPort", "value", false, "untouched"},
    };
    for (auto c : cases) {
        std::string result = "untouched";
        EXPECT_EQ(db.getValue(&result, c.table, c.keyColumn, c.keyValue, c.valueColumn), c.found)
            << c.keyValue << "/" << c.valueColumn;
        EXPECT_EQ(result, c.result) << c.keyValue << "/" << c.valueColumn;
    }
    std::string table = "basics", key = "parameter", keyValue = "comPort", column = "value";
    // A null result pointer fails even for a row that exists.
    EXPECT_FALSE(db.getValue(nullptr, table, key, keyValue, column));
}

TEST_F(KSqLiteTables, ThreeArgumentUpdateGoesThroughTheVirtualFourArgumentOne)
{
    // The fixture's connection is closed first so the counting connection has the file to itself;
    // it opens without create because SetUp made the file.
    db.close();
    CountingSqLite counting;
    const std::string path = folder.file("tables.sqlite");
    ASSERT_TRUE(counting.open(path.c_str(), false));
    Row values{{"value", "1"}}, where{{"parameter", "p"}};
    kesto::KSqlBase& base = counting;
    // Called through a KSqlBase reference, the three-argument update reaches the override exactly
    // once and supplies "AND" as the conjunction.
    EXPECT_TRUE(base.update(basics, &values, &where));
    EXPECT_EQ(counting.calls, 1);
    EXPECT_EQ(counting.lastConjunction, "AND");
    counting.close();
}

TEST_F(KSqLiteTables, TimestampTriggerStampsEveryInsertedRowOnce)
{
    std::string column = "stamp";
    // A second call fails because the trigger, named from the table as the query below shows,
    // already exists.
    EXPECT_TRUE(db.createTimestampTrigger(basics, column));
    EXPECT_FALSE(db.createTimestampTrigger(basics, column)) << "the trigger exists already";
    EXPECT_EQ(rowsOf("SELECT name FROM sqlite_master WHERE type = 'trigger'"),
              (Rows{{{"name", "insert_basics_timeStamp"}}}));

    // The caller's stamp is replaced by the trigger. The stored text has the date-time shape and
    // compares, as text, within the last minute of SQLite's clock.
    Row values{{"parameter", "comPort"}, {"stamp", "written by the caller"}};
    ASSERT_TRUE(db.insert(basics, &values));
    const Rows rows = rowsOf("SELECT stamp, stamp BETWEEN DATETIME('NOW', '-1 minute') AND "
                             "DATETIME('NOW') AS recent FROM basics");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(
        std::regex_match(rows[0].at("stamp"), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
        << rows[0].at("stamp");
    EXPECT_EQ(rows[0].at("recent"), "1");
}

TEST_F(KSqLiteTables, ColumnTypeTexts)
{
    const struct
    {
        std::string actual, expected;
    } cases[] = {
        {db.getBigIntegerColumnString(true), "INTEGER NOT NULL"},
        {db.getBigIntegerColumnString(false), "INTEGER"},
        {db.getDecimalColumnString(10, 2, true), "FLOAT NOT NULL"},
        {db.getDecimalColumnString(10, 2, false), "FLOAT"},
        {db.getGenericTextColumnString(255, false), "TEXT"},
        {db.getGenericTextColumnString(255, true), "TEXT NOT NULL"},
        {db.getIntegerColumnString(true), "INTEGER NOT NULL"},
        {db.getIntegerColumnString(false), "INTEGER"},
        {db.getPrimaryKeyColumnString(), "INTEGER PRIMARY KEY"},
        {db.getTimestampColumnString(), "DATE"},
    };
    // Each text is SQLite's declaration for its kind: size and precision are not used, decimals
    // become FLOAT, and the not-null flag appends NOT NULL.
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
    // Every text declares a column that SQLite accepts.
    std::string table = "typed";
    Row columns{{"a", db.getPrimaryKeyColumnString()},
                {"b", db.getDecimalColumnString(10, 2, true)},
                {"c", db.getGenericTextColumnString(20, false)},
                {"d", db.getTimestampColumnString()}};
    EXPECT_TRUE(db.createTable(table, &columns, false));
}

TEST_F(KSqLiteTables, HostileTextIsStoredAndMatchedLiterallyAndNeverRuns)
{
    // The shared injection cases drive the database through runAll. This lambda is how they read a
    // table back: it selects the given columns with no where map and returns every row.
    injection::runAll(db, [this](std::string& table, std::vector<std::string> columns) {
        Rows rows;
        Row row;
        EXPECT_TRUE(db.select(table, &columns, nullptr)) << table;
        while (db.getNextResult(&row)) {
            rows.push_back(row);
        }
        return rows;
    });
}

TEST_F(KSqLiteTables, TimestampTriggerQuotesHostileNames)
{
    Row victimColumns{{"name", "TEXT"}};
    std::string victims = "victims";
    ASSERT_TRUE(db.createTable(victims, &victimColumns, false));
    // Each hostile text serves as both table and column name. The trigger must still stamp the
    // inserted row, the unrelated victims table must survive each round, and dropping the table
    // must remove its trigger.
    for (const auto& text : injection::hostileTexts()) {
        std::string table = text, column = text;
        Row columns{{text, "TEXT"}, {"label", "TEXT"}};
        ASSERT_TRUE(db.createTable(table, &columns, false)) << text;
        EXPECT_TRUE(db.createTimestampTrigger(table, column)) << text;
        Row values{{"label", "stamped"}};
        ASSERT_TRUE(db.insert(table, &values)) << text;
        std::string stamp, key = "label", keyValue = "stamped";
        EXPECT_TRUE(db.getValue(&stamp, table, key, keyValue, column)) << text;
        EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")))
            << text << ": " << stamp;
        EXPECT_TRUE(db.getTableExists(victims)) << text;
        EXPECT_TRUE(db.dropTable(table)) << text;
    }
    EXPECT_EQ(rowsOf("SELECT count(*) AS n FROM sqlite_master WHERE type = 'trigger'"),
              (Rows{{{"n", "0"}}}))
        << "each trigger went with its table";
}
