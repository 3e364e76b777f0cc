/*
 * Checks how KTableModel loads rows from a PostgreSQL connection, using the PostgresDatabase
 * fixture, which gives each test its own fresh schema. query() runs SQL on the attached connection
 * and replaces both the rows and the column count. loadResultSet() only reads the result the
 * connection already holds and leaves the column count alone. Several tests compare a query() load
 * against a reference built another way: loadResultSet() over the held result, or the same
 * statement placed last in a multi-statement text, which streams row by row. current_query() shows
 * whether a lone SELECT reached the server wrapped in COPY.
 */
#include "PostgresDatabase.h"
#include "TableRows.h"

#include <KestoDb/KTableModel.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

using kesto::KRecord;
using kesto::KTableModel;

namespace {

using KTableModelQuery = PostgresDatabase;

// NULL, empty, long, non-ASCII and escaped text (E'' reads alike whatever the server's string
// setting), over enough rows for several batches.
const char* const samples =
    "CREATE TABLE samples AS SELECT n, CASE n % 6 WHEN 0 THEN NULL WHEN 1 THEN '' "
    "WHEN 2 THEN repeat('long ', 2000) || n "
    "WHEN 3 THEN 'Gr\u00fc\u00dfe \u2713 \u65e5\u672c ' || n "
    "WHEN 4 THEN 'tab' || chr(9) || 'line' || chr(10) || chr(13) || E'\\\\' || chr(8) || "
    "chr(11) || chr(12) || n ELSE E'\\\\N' END AS \"Note\", "
    "CASE WHEN n % 7 = 0 THEN NULL ELSE n * 0.25 END AS amount, "
    "ARRAY[n::text, NULL, 'a\"b'] AS list, n % 2 = 0 AS even FROM generate_series(1, 3000) n";

} // namespace

// With no connection attached, both query overloads (including the null one) and loadResultSet()
// return false. The record added beforehand stays the only row.
TEST(KTableModelQueryWithoutConnection, RefusesAndChangesNothing)
{
    KTableModel table;
    KRecord record;
    table.addRecord(&record);
    EXPECT_FALSE(table.query(std::string("SELECT 1")));
    EXPECT_FALSE(table.query(nullptr));
    EXPECT_FALSE(table.loadResultSet());
    EXPECT_EQ(table.rowCount(), 1);
}

// Keys come back lower-cased, so the aliases ID and Name are read as id and name. A NULL column
// becomes an empty string.
TEST_F(KTableModelQuery, QueryReplacesRowsAndColumnsWithLowerCaseKeys)
{
    KTableModel table;
    table.attachDbms(&db);
    KRecord old;
    table.addRecord(&old);

    ASSERT_TRUE(table.query(std::string("SELECT n AS \"ID\", 'name ' || n AS \"Name\", NULL AS x "
                                        "FROM generate_series(1, 3) n ORDER BY n")));
    EXPECT_EQ(table.colCount(), 3);
    EXPECT_EQ(rowsOf(table), (Rows{{{"id", "1"}, {"name", "name 1"}, {"x", ""}},
                                   {{"id", "2"}, {"name", "name 2"}, {"x", ""}},
                                   {{"id", "3"}, {"name", "name 3"}, {"x", ""}}}));
    EXPECT_EQ(db.rowCount(), 0) << "the connection's result is released";

    // A writable char array takes the char* overload. Both columns fold to the key a, so only the
    // later value 2 is kept, yet colCount() still counts two columns.
    char sql[] = "SELECT 1 AS \"A\", 2 AS a";
    ASSERT_TRUE(table.query(sql));
    EXPECT_EQ(table.colCount(), 2);
    EXPECT_EQ(rowsOf(table), (Rows{{{"a", "2"}}})) << "of names equal but for case the later wins";

    // A failing statement leaves the earlier column count and rows in place.
    EXPECT_FALSE(table.query(std::string("SELECT * FROM no_such_table")));
    EXPECT_EQ(table.colCount(), 2);
    EXPECT_EQ(rowsOf(table), (Rows{{{"a", "2"}}}));

    // A SELECT with no rows still succeeds and sets the column count from its result: one column,
    // zero rows.
    ASSERT_TRUE(table.query(std::string("SELECT 1 AS a WHERE false")));
    EXPECT_EQ(table.colCount(), 1);
    EXPECT_EQ(table.rowCount(), 0);
}

// query() sets three columns, then db.select() leaves a two-row result held on the connection.
// loadResultSet() replaces the rows with that result but keeps the column count.
TEST_F(KTableModelQuery, LoadResultSetTakesTheHeldResultAndLeavesColumnsAlone)
{
    std::string name = "Units";
    Row columns{{"address", "INTEGER"}, {"Label", "TEXT"}};
    ASSERT_TRUE(db.createTable(name, &columns, false));
    for (const char* address : {"1", "2"}) {
        Row values{{"address", address}, {"label", std::string("unit ") + address}};
        ASSERT_TRUE(db.insert(name, &values));
    }

    KTableModel table;
    table.attachDbms(&db);
    ASSERT_TRUE(table.query(std::string("SELECT 1 AS a, 2 AS b, 3 AS c")));
    // Mixed-case names in the select still yield the lower-case keys address and label.
    std::vector<std::string> selected{"Address", "LABEL"};
    ASSERT_TRUE(db.select(name, &selected, nullptr));
    ASSERT_TRUE(table.loadResultSet());
    EXPECT_EQ(table.colCount(), 3) << "only query sets the column list";
    Rows rows = rowsOf(table);
    // Sorted before comparing, because the select has no ORDER BY.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (Rows{{{"address", "1"}, {"label", "unit 1"}},
                          {{"address", "2"}, {"label", "unit 2"}}}));
    EXPECT_EQ(db.rowCount(), 2) << "the connection keeps its result";

    // Once the held result is cleared, loading still succeeds and leaves zero rows.
    db.clearResults();
    ASSERT_TRUE(table.loadResultSet());
    EXPECT_EQ(table.rowCount(), 0);
}

TEST_F(KTableModelQuery, RowsStreamInAndTheLastStatementOfATextStays)
{
    KTableModel table;
    table.attachDbms(&db);
    ASSERT_TRUE(table.query(std::string("SELECT n AS \"N\", lpad('', n % 40, 'x') AS pad "
                                        "FROM generate_series(1, 5000) n ORDER BY n")));
    ASSERT_EQ(table.rowCount(), 5000);
    const Rows rows = rowsOf(table);
    // The checked rows have pad lengths n % 40 of 1, 39, 0 (n = 40), 39 (n = 4999) and 0 (n =
    // 5000). This tests order and content at both ends and around empty values.
    for (const long n : {1L, 39L, 40L, 4999L, 5000L}) {
        EXPECT_EQ(rows[n - 1], (Row{{"n", std::to_string(n)}, {"pad", std::string(n % 40, 'x')}}));
    }

    // For a text of several statements, only the last statement's result is kept. If it selects
    // nothing, there are no rows. If it is not a query, as with SET, there are zero columns.
    const struct
    {
        std::string sql;
        int columns;
        Rows rows;
    } texts[] = {
        {"SELECT 1 AS a; SELECT n AS b, n * 2 AS \"C\" FROM generate_series(1, 2) n ORDER BY n",
         2,
         {{{"b", "1"}, {"c", "2"}}, {{"b", "2"}, {"c", "4"}}}},
        {"SELECT 1 AS a; SELECT 1 AS z WHERE false", 1, {}},
        {"SELECT 1 AS a; SET search_path TO kestodb_test", 0, {}},
    };
    for (const auto& text : texts) {
        ASSERT_TRUE(table.query(text.sql)) << text.sql;
        EXPECT_EQ(table.colCount(), text.columns) << text.sql;
        EXPECT_EQ(rowsOf(table), text.rows) << text.sql;
    }
}

TEST_F(KTableModelQuery, AStatementThatBreaksOffGivesFalseAndTheConnectionGoesOn)
{
    KTableModel table;
    table.attachDbms(&db);
    // The division by zero hits at n = 3, partway through. query() returns false, the connection
    // is left holding no result, and the next query runs normally.
    EXPECT_FALSE(table.query(std::string("SELECT 10 / (3 - n) AS q FROM generate_series(1, 5) n")));
    EXPECT_EQ(db.rowCount(), 0);
    ASSERT_TRUE(table.query(std::string("SELECT 1 AS a")));
    EXPECT_EQ(rowsOf(table), (Rows{{{"a", "1"}}}));
}

// The held result read into a table is the single-threaded reference for every row.
TEST_F(KTableModelQuery, ALoneSelectLoadsTheTableTheHeldResultWouldGive)
{
    // Creates the 3000-row samples table that every statement below reads.
    ASSERT_TRUE(db.query(samples));
    // The second statement has a leading comment, a trailing semicolon and names that differ only
    // in case. The third selects nothing.
    const char* const selects[] = {
        "SELECT * FROM samples ORDER BY n",
        "/* sample */ select n AS \"N\", \"Note\" AS n, \"Note\", amount AS \"NOTE\" "
        "FROM samples ORDER BY n DESC;",
        "SELECT n FROM samples WHERE false",
    };
    for (const char* sql : selects) {
        KTableModel reference;
        reference.attachDbms(&db);
        // The column count is read while db.query()'s result is held. The reference table is then
        // loaded from that same result, and query() on a second table must match its column count
        // and rows.
        ASSERT_TRUE(db.query(sql)) << sql;
        const int columns = db.columnCount();
        ASSERT_TRUE(reference.loadResultSet());
        KTableModel table;
        table.attachDbms(&db);
        ASSERT_TRUE(table.query(std::string(sql))) << sql;
        EXPECT_EQ(table.colCount(), columns) << sql;
        EXPECT_EQ(rowsOf(table), rowsOf(reference)) << sql;
    }
}

// current_query() shows the text the server was given: the statement inside COPY, or as it is.
TEST_F(KTableModelQuery, OnlyALoneSelectOutsideATransactionGoesThroughCopy)
{
    // A lone SELECT, with or without a trailing comment, shows a COPY ( prefix in current_query().
    // A second statement in the text, or a leading WITH, keeps the text as written.
    const struct
    {
        const char* sql;
        bool copied;
    } cases[] = {
        {"SELECT current_query() AS q", true},
        {"SELECT current_query() AS q -- closing comment", true},
        {"SELECT 1 AS a; SELECT current_query() AS q", false},
        {"WITH t AS (SELECT 1) SELECT current_query() AS q FROM t", false},
    };
    KTableModel table;
    table.attachDbms(&db);
    for (const auto& c : cases) {
        ASSERT_TRUE(table.query(std::string(c.sql))) << c.sql;
        ASSERT_EQ(table.rowCount(), 1) << c.sql;
        // rfind with position 0 only matches at the start, so this is a prefix check.
        EXPECT_EQ(rowsOf(table)[0]["q"].rfind("COPY (", 0) == 0, c.copied) << c.sql;
    }
    // Inside an open transaction, even a lone SELECT is sent as written. ROLLBACK then closes the
    // transaction.
    ASSERT_TRUE(db.query("BEGIN"));
    ASSERT_TRUE(table.query(std::string("SELECT current_query() AS q")));
    EXPECT_EQ(rowsOf(table), (Rows{{{"q", "SELECT current_query() AS q"}}}));
    ASSERT_TRUE(db.query("ROLLBACK"));
}

// A statement that COPY refuses runs again row by row and fails as it would have; one that
// breaks off midway keeps the same rows as when it streams in row by row (as the last statement
// of a text it does).
TEST_F(KTableModelQuery, FailuresKeepWhatTheRowByRowPathKeeps)
{
    KTableModel table;
    table.attachDbms(&db);
    ASSERT_TRUE(table.query(std::string("SELECT 1 AS a, 2 AS b")));
    // 1 / 0 fails before any row arrives. The server's message is passed through, and the table
    // keeps its two columns and single row.
    EXPECT_FALSE(table.query(std::string("SELECT 1 / 0 AS q")));
    EXPECT_EQ(db.lastErrorMessage(), "division by zero");
    EXPECT_EQ(table.colCount(), 2) << "nothing changes when the statement fails at once";
    EXPECT_EQ(rowsOf(table), (Rows{{{"a", "1"}, {"b", "2"}}}));

    // Row 3 fails early and row 2500 fails late in 3000 rows. byRow runs the same statement last
    // in a two-statement text. table must then match it: failingRow - 1 rows (for example 2 rows
    // when 3 fails) and the same columns.
    for (const int failingRow : {3, 2500}) {
        const std::string sql = "SELECT n, 1 / (" + std::to_string(failingRow) +
                                " - n) AS q FROM generate_series(1, 3000) n";
        KTableModel byRow;
        byRow.attachDbms(&db);
        EXPECT_FALSE(byRow.query("SELECT 1 AS a; " + sql));
        EXPECT_FALSE(table.query(sql)) << sql;
        EXPECT_EQ(db.lastErrorMessage(), "division by zero");
        EXPECT_EQ(table.rowCount(), failingRow - 1) << sql;
        EXPECT_EQ(table.colCount(), byRow.colCount()) << sql;
        EXPECT_EQ(rowsOf(table), rowsOf(byRow)) << sql;
    }
}
