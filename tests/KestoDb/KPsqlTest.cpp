#include "InjectionCases.h"
#include "PostgresDatabase.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <kesto/KPsql.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using kesto::KPsql;
using Row = std::map<std::string, std::string>;
using Rows = std::vector<Row>;

namespace {

class KPsqlTest : public PostgresDatabase
{
protected:
    Rows heldRows()
    {
        Rows rows;
        Row row;
        for (long index = 0; index < db.rowCount(); ++index) {
            EXPECT_TRUE(db.getRow(&row, index));
            rows.push_back(row);
        }
        return rows;
    }
    Rows rowsOf(const std::string& sql)
    {
        EXPECT_TRUE(db.query(sql)) << sql;
        return heldRows();
    }
};

} // namespace

TEST(KPsqlConnection, ConnectsOnlyWithAWorkingConninfo)
{
    KPsql db;
    db.close(); // never connected: harmless
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.connect("host=/nonexistent/folder port=54329 user=kesto dbname=postgres"));
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.connect(testConninfo("no_such_database")));

    std::string table = "t", name;
    Row row;
    EXPECT_FALSE(db.query("SELECT 1"));
    EXPECT_EQ(db.rowCount(), 0);
    EXPECT_EQ(db.columnCount(), 0);
    EXPECT_FALSE(db.getRow(&row, 0));
    EXPECT_FALSE(db.getColumnName(&name, 0));
    EXPECT_FALSE(db.getTableExists(table));

    ASSERT_TRUE(db.connect(testConninfo()));
    EXPECT_TRUE(db.isOpen());
    EXPECT_FALSE(db.connect(testConninfo())) << "close() first";
    db.close();
    EXPECT_FALSE(db.isOpen());
    db.close();
}

TEST_F(KPsqlTest, HeldResultIsReadByIndex)
{
    ASSERT_TRUE(db.query("SELECT n AS \"ID\", 'row ' || n AS \"Name\", NULL AS empty, 7 AS \"ID\" "
                         "FROM generate_series(1, 3) AS n ORDER BY n"));
    EXPECT_EQ(db.rowCount(), 3);
    EXPECT_EQ(db.columnCount(), 4);
    std::vector<std::string> names;
    std::string name;
    for (int column = 0; db.getColumnName(&name, column); ++column) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ID", "Name", "empty", "ID"}));
    EXPECT_FALSE(db.getColumnName(&name, -1));
    EXPECT_FALSE(db.getColumnName(nullptr, 0));

    Row row{{"stale", "x"}};
    EXPECT_TRUE(db.getRow(&row, 2));
    EXPECT_EQ(row, (Row{{"ID", "3"}, {"Name", "row 3"}, {"empty", ""}}))
        << "exact names, first of two equal names, NULL as empty text";
    for (long index : {-1L, 3L}) {
        EXPECT_FALSE(db.getRow(&row, index)) << index;
    }
    EXPECT_FALSE(db.getRow(nullptr, 0));

    EXPECT_FALSE(db.query("SELEKT nonsense"));
    EXPECT_EQ(db.rowCount(), 0) << "a failed statement leaves no result behind";
    EXPECT_TRUE(db.query("CREATE TABLE t (a TEXT)"));
    EXPECT_EQ(db.rowCount(), 0);
    db.clearResults();
    EXPECT_EQ(db.columnCount(), 0);
}

TEST_F(KPsqlTest, TableOperationsThroughTheBaseClass)
{
    kesto::KSqlBase& base = db;
    std::string table = "Basics", basics = "basics";
    Row columns{{"id", db.getPrimaryKeyColumnString()},
                {"parameter", db.getGenericTextColumnString(40, true)},
                {"value", db.getIntegerColumnString(false)},
                {"amount", db.getDecimalColumnString(10, 2, false)},
                {"big", db.getBigIntegerColumnString(false)},
                {"stamp", db.getTimestampColumnString()}};
    ASSERT_TRUE(base.createTable(table, &columns, false));
    EXPECT_TRUE(base.getTableExists(basics));
    EXPECT_FALSE(base.getTableExists(table)) << "names are matched exactly";
    EXPECT_FALSE(base.createTable(table, &columns, false));
    EXPECT_TRUE(base.createTable(table, &columns, true));

    Row values{{"Parameter", "comPort"}, {"Value", "3"}, {"AMOUNT", "1.25"}};
    EXPECT_TRUE(base.insert(table, &values));
    EXPECT_EQ(values, (Row{{"amount", "1.25"}, {"parameter", "comPort"}, {"value", "3"}}));
    Row second{{"parameter", "speed"}, {"value", "19200"}};
    EXPECT_TRUE(base.insert(table, &second));
    EXPECT_FALSE(base.insert(table, nullptr));

    std::vector<std::string> selected{"Parameter", "Value"};
    Row where{{"Parameter", "comPort"}};
    ASSERT_TRUE(base.select(table, &selected, &where));
    EXPECT_EQ(selected, (std::vector<std::string>{"parameter", "value"}));
    EXPECT_EQ(heldRows(), (Rows{{{"parameter", "comPort"}, {"value", "3"}}}));

    Row change{{"value", "4"}}, noMatch{{"parameter", "nothing"}};
    EXPECT_TRUE(base.update(table, &change, &noMatch));
    EXPECT_TRUE(base.update(table, &change, &where));
    EXPECT_FALSE(base.update(table, &change, nullptr));
    std::string orWord = "OR", bad = "AND 1=1; --";
    Row either{{"parameter", "comPort"}, {"value", "19200"}};
    Row zero{{"value", "0"}};
    EXPECT_FALSE(base.update(table, &zero, &either, &bad));
    EXPECT_EQ(rowsOf("SELECT value FROM basics ORDER BY id"),
              (Rows{{{"value", "4"}}, {{"value", "19200"}}}));
    EXPECT_TRUE(base.update(table, &zero, &either, &orWord));
    EXPECT_EQ(rowsOf("SELECT value FROM basics ORDER BY id"),
              (Rows{{{"value", "0"}}, {{"value", "0"}}}));

    EXPECT_TRUE(base.getRowExists(table, &where));
    EXPECT_FALSE(base.getRowExists(table, &noMatch));

    std::string result = "untouched", key = "Parameter", keyValue = "comPort", column = "value";
    EXPECT_TRUE(base.getValue(&result, table, key, keyValue, column));
    EXPECT_EQ(result, "0");
    std::string mixed = "Value";
    EXPECT_TRUE(base.getValue(&result, table, key, keyValue, mixed));
    EXPECT_EQ(result, "");
    std::string missing = "nothing";
    result = "untouched";
    EXPECT_FALSE(base.getValue(&result, table, key, missing, column));
    EXPECT_EQ(result, "untouched");

    EXPECT_FALSE(base.deleteRows(table, nullptr));
    EXPECT_TRUE(base.deleteRows(table, &where));
    EXPECT_EQ(rowsOf("SELECT parameter FROM basics"), (Rows{{{"parameter", "speed"}}}));
    EXPECT_TRUE(base.dropTable(table));
    EXPECT_FALSE(base.getTableExists(basics));
    EXPECT_FALSE(base.dropTable(table));
}

TEST_F(KPsqlTest, ColumnTypeTexts)
{
    const struct
    {
        std::string actual, expected;
    } cases[] = {
        {db.getBigIntegerColumnString(true), "BIGINT NOT NULL"},
        {db.getDecimalColumnString(10, 2, false), "NUMERIC(10,2)"},
        {db.getGenericTextColumnString(255, true), "VARCHAR(255) NOT NULL"},
        {db.getGenericTextColumnString(0, false), "TEXT"},
        {db.getIntegerColumnString(false), "INTEGER"},
        {db.getPrimaryKeyColumnString(), "SERIAL PRIMARY KEY"},
        {db.getTimestampColumnString(), "TIMESTAMP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
    }
}

TEST_F(KPsqlTest, CreateDatabaseQuotesItsName)
{
    std::string name = "kestodb \"new\"; drop";
    ASSERT_TRUE(db.createDatabase(name));
    KPsql created;
    EXPECT_TRUE(created.connect(testConninfo(name)));
    created.close();
    EXPECT_FALSE(db.createDatabase(name)) << "exists already";
    EXPECT_TRUE(db.query("DROP DATABASE " +
                         kesto::KSqlBase::quote(name, kesto::KSqlBase::Quoting::Identifier)));
}

TEST_F(KPsqlTest, ServerReadsStringsAsTheTestRunAsks)
{
    const char* expected = std::getenv("KESTODB_PG_STANDARD_STRINGS");
    EXPECT_EQ(rowsOf("SHOW standard_conforming_strings"),
              (Rows{{{"standard_conforming_strings", expected == nullptr ? "on" : expected}}}));
}

TEST_F(KPsqlTest, HostileTextIsStoredAndMatchedLiterallyAndNeverRuns)
{
    injection::runAll(db, [this](std::string& table, std::vector<std::string> columns) {
        EXPECT_TRUE(db.select(table, &columns, nullptr)) << table;
        return heldRows();
    });
}

TEST_F(KPsqlTest, RowsArriveOneAtATime)
{
    using Fetch = KPsql::RowFetch;
    EXPECT_EQ(db.nextRow(), Fetch::End) << "nothing running";
    ASSERT_TRUE(db.queryByRow("SELECT n, NULL AS e FROM generate_series(1, 3) n ORDER BY n"));
    EXPECT_EQ(db.columnCount(), 2);
    std::vector<std::string> values;
    std::vector<Fetch> fetches;
    for (;;) {
        EXPECT_EQ(db.rowCount(), 1);
        values.emplace_back(db.fieldText(0, 0));
        EXPECT_EQ(db.fieldText(0, 1), "") << "NULL";
        EXPECT_EQ(db.fieldText(1, 0), "") << "outside the result";
        EXPECT_EQ(db.fieldText(0, -1), "");
        fetches.push_back(db.nextRow());
        if (fetches.back() != Fetch::Row) {
            break;
        }
    }
    EXPECT_EQ(values, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(fetches, (std::vector<Fetch>{Fetch::Row, Fetch::Row, Fetch::End}));
    EXPECT_EQ(db.rowCount(), 0);

    ASSERT_TRUE(db.queryByRow("SELECT 1 AS a WHERE false"));
    EXPECT_EQ(db.columnCount(), 1) << "the columns of a result without rows";
    EXPECT_EQ(db.rowCount(), 0);
    EXPECT_EQ(db.nextRow(), Fetch::End);

    ASSERT_TRUE(db.queryByRow("SELECT 1 AS a; SELECT 2 AS b; SELECT 3 AS c WHERE false"));
    EXPECT_EQ(db.fieldText(0, 0), "1");
    EXPECT_EQ(db.nextRow(), Fetch::NextStatement);
    std::string name;
    EXPECT_TRUE(db.getColumnName(&name, 0));
    EXPECT_EQ(name, "b");
    EXPECT_EQ(db.fieldText(0, 0), "2");
    EXPECT_EQ(db.nextRow(), Fetch::NextStatement);
    EXPECT_EQ(db.rowCount(), 0);
    EXPECT_TRUE(db.getColumnName(&name, 0));
    EXPECT_EQ(name, "c");
    EXPECT_EQ(db.nextRow(), Fetch::End);

    EXPECT_FALSE(db.queryByRow("SELEKT nonsense"));
    EXPECT_EQ(db.rowCount(), 0);
    ASSERT_TRUE(db.queryByRow("SELECT 10 / (3 - n) FROM generate_series(1, 5) n"));
    Fetch fetch = Fetch::Row;
    while (fetch == Fetch::Row) {
        fetch = db.nextRow();
    }
    EXPECT_EQ(fetch, Fetch::Failed) << "division by zero on the third row";
    EXPECT_EQ(rowsOf("SELECT 1 AS a"), (Rows{{{"a", "1"}}})) << "the connection goes on";
}

TEST_F(KPsqlTest, RowsArriveOneAtATimeWithBoundParameters)
{
    using Fetch = KPsql::RowFetch;
    ASSERT_TRUE(db.query("CREATE TABLE t (name TEXT, n INTEGER); INSERT INTO t VALUES ('a''b', "
                         "1), ('x', 2), ('x', 3), (NULL, 4)"));
    struct Case
    {
        std::string sql;
        std::vector<std::string> parameters;
        bool accepted;
        std::vector<std::string> values; // of the first column, row by row
        Fetch end;
    };
    const Case cases[] = {
        {"SELECT n FROM t WHERE name = $1 ORDER BY n", {"x"}, true, {"2", "3"}, Fetch::End},
        {"SELECT n FROM t WHERE name = $1", {"x' OR '1'='1"}, true, {}, Fetch::End},
        {"SELECT name, n FROM t WHERE n >= $1 AND n < $2 ORDER BY n",
         {"1", "5"},
         true,
         {"a'b", "x", "x", ""},
         Fetch::End},
        {"SELECT 10 / ($1::int - n) FROM generate_series(1, 5) n",
         {"3"},
         true,
         {"5", "10"},
         Fetch::Failed},
        {"SELECT $1, $2", {"one"}, false, {}, Fetch::End},
        {"SELECT n FROM t WHERE n = $1; SELECT 1", {"1"}, false, {}, Fetch::End},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(db.queryByRow(c.sql, c.parameters), c.accepted) << c.sql;
        std::vector<std::string> values;
        std::vector<std::string_view> texts;
        Fetch fetch = Fetch::End;
        if (db.rowCount() == 1) {
            do {
                ASSERT_TRUE(db.rowTexts(0, texts)) << c.sql;
                ASSERT_EQ(texts.size(), static_cast<std::size_t>(db.columnCount()));
                for (int column = 0; column < db.columnCount(); ++column) {
                    EXPECT_EQ(texts[column], db.fieldText(0, column)) << c.sql;
                }
                values.emplace_back(texts[0]);
                EXPECT_FALSE(db.rowTexts(1, texts)) << "outside the result";
                EXPECT_TRUE(texts.empty());
            } while ((fetch = db.nextRow()) == Fetch::Row);
        } else {
            fetch = db.nextRow();
            EXPECT_FALSE(db.rowTexts(0, texts)) << "no row";
        }
        EXPECT_EQ(values, c.values) << c.sql;
        EXPECT_EQ(fetch, c.end) << c.sql;
        EXPECT_EQ(rowsOf("SELECT 1 AS a"), (Rows{{{"a", "1"}}})) << "the connection goes on";
    }
}

// Without the cancel the connection would first read a hundred million rows, far past the
// test's time-out.
TEST_F(KPsqlTest, AnAbandonedStreamIsCancelledAndTheConnectionGoesOn)
{
    // A join of two short series streams; one long series would be gathered up before its
    // first row.
    const std::string endless =
        "SELECT a * 10000 + b FROM generate_series(1, 10000) a, generate_series(1, 10000) b";
    ASSERT_TRUE(db.queryByRow(endless));
    EXPECT_EQ(db.nextRow(), KPsql::RowFetch::Row);
    EXPECT_EQ(rowsOf("SELECT 2 AS b"), (Rows{{{"b", "2"}}})) << "a new statement replaces it";
    ASSERT_TRUE(db.queryByRow(endless));
    db.clearResults();
    EXPECT_EQ(db.nextRow(), KPsql::RowFetch::End);
    EXPECT_EQ(rowsOf("SELECT 3 AS c"), (Rows{{{"c", "3"}}}));
}

TEST_F(KPsqlTest, OnlyALoneSelectOutsideATransactionIsDescribed)
{
    using Names = std::optional<std::vector<std::string>>;
    const struct
    {
        const char* sql;
        Names names;
    } cases[] = {
        {"SELECT 1 AS a, 2 AS \"B\", 3 AS a", Names({"a", "B", "a"})},
        {" -- lead\n/* outer /* inner */ */ Select 1 AS a;", Names({"a"})},
        {"SELECT 1 AS a; SELECT 2 AS b", std::nullopt},
        {"WITH t AS (SELECT 1 AS a) SELECT a FROM t", std::nullopt},
        {"SELECT 1 AS a INTO TEMP copied", std::nullopt},
        {"SELECT $1::int AS a", std::nullopt},
        {"SELECTED", std::nullopt},
        {"SELECT * FROM no_such_table", std::nullopt},
        {"SHOW search_path", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db.describeSelect(c.sql), c.names) << c.sql;
    }
    EXPECT_EQ(rowsOf("SELECT count(*) AS n FROM pg_class WHERE relname = 'copied'"),
              (Rows{{{"n", "0"}}}))
        << "describing runs nothing";

    ASSERT_TRUE(db.query("BEGIN"));
    EXPECT_EQ(db.describeSelect("SELECT 1 AS a"), std::nullopt) << "inside a transaction block";
    ASSERT_TRUE(db.query("ROLLBACK"));
    ASSERT_TRUE(db.query("SET client_encoding TO 'SJIS'"));
    EXPECT_EQ(db.describeSelect("SELECT 1 AS a"), std::nullopt) << "an encoding that hides '\\'";
    ASSERT_TRUE(db.query("RESET client_encoding"));
}

TEST_F(KPsqlTest, CopyHandsOverRowsAndAnAbandonedCopyIsCancelled)
{
    using Fetch = KPsql::CopyFetch;
    std::string_view line;
    ASSERT_TRUE(db.copySelect("SELECT n, NULL AS e FROM generate_series(1, 2) n -- closing;"));
    std::vector<std::string> lines;
    Fetch fetch = Fetch::Line;
    for (fetch = db.nextCopyLine(&line); fetch == Fetch::Line; fetch = db.nextCopyLine(&line)) {
        lines.emplace_back(line);
    }
    EXPECT_EQ(fetch, Fetch::End);
    EXPECT_EQ(lines, (std::vector<std::string>{"1\t\\N", "2\t\\N"}));
    EXPECT_EQ(db.nextCopyLine(&line), Fetch::End);

    EXPECT_FALSE(db.copySelect("SELECT 1 / 0 AS q")) << "refused before it ran";
    ASSERT_TRUE(db.copySelect("SELECT 10 / (3 - n) AS q FROM generate_series(1, 5) n"));
    EXPECT_EQ(db.nextCopyLine(&line), Fetch::Line);
    EXPECT_EQ(db.nextCopyLine(&line), Fetch::Line);
    EXPECT_EQ(db.nextCopyLine(&line), Fetch::Failed);
    EXPECT_EQ(db.lastErrorMessage(), "division by zero");

    // Without the cancel the connection would first read a hundred million rows.
    ASSERT_TRUE(db.copySelect(
        "SELECT a * 10000 + b FROM generate_series(1, 10000) a, generate_series(1, 10000) b"));
    EXPECT_EQ(db.nextCopyLine(&line), Fetch::Line);
    EXPECT_EQ(line, "10001");
    db.clearResults();
    EXPECT_EQ(db.nextCopyLine(&line), Fetch::End);
    EXPECT_EQ(rowsOf("SELECT 3 AS c"), (Rows{{{"c", "3"}}})) << "the connection goes on";
}

// Text that is not valid in the connection's encoding cannot be quoted by the server's rules,
// so the statement is refused whole instead of being sent half-escaped.
TEST_F(KPsqlTest, TextTheConnectionCannotQuoteRefusesTheStatement)
{
    std::string table = "words";
    Row columns{{"word", "TEXT"}};
    ASSERT_TRUE(db.createTable(table, &columns, false));
    const std::string cutShort = "caf\xe2\x9c"; // a three-byte character missing its last byte
    Row asValue{{"word", cutShort}}, asName{{cutShort, "x"}};
    EXPECT_FALSE(db.insert(table, &asValue));
    EXPECT_FALSE(db.insert(table, &asName));
    Row fine{{"word", "caf\xc3\xa9"}};
    EXPECT_TRUE(db.insert(table, &fine));
    EXPECT_EQ(rowsOf("SELECT word FROM words"), (Rows{{{"word", "caf\xc3\xa9"}}}));
}
