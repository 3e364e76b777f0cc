#pragma once

// Caller text that would change a statement if it ever reached SQL unquoted. The same cases run
// through every table operation of each database class.
#include <functional>
#include <gtest/gtest.h>
#include <kesto/KSqlBase.h>
#include <map>
#include <string>
#include <vector>

namespace injection {

using Row = std::map<std::string, std::string>;
using Rows = std::vector<Row>;
// Reads the listed columns of every row of a table through the connection's own result calls.
using ReadRows = std::function<Rows(std::string& table, std::vector<std::string> columns)>;

inline const std::vector<std::string>& hostileTexts()
{
    static const std::vector<std::string> texts{
        "'; drop table victims; --",
        "x' or '1'='1",
        "\"; drop table victims; --",
        "a\"b\"\"c",
        "semi;colon",
        "/* comment */ text",
        "-- dash comment",
        "back\\slash\\'",
        "') , ('injected",
        "\"\"",
        "line\nbreak\r\ttab",
        "caf\xc3\xa9 \xe2\x9c\x93",
    };
    return texts;
}

// A table that no statement may touch; it must keep its one row through every case.
inline void createVictims(kesto::KSqlBase& db)
{
    std::string victims = "victims";
    Row columns{{"id", "INTEGER"}, {"name", "TEXT"}};
    ASSERT_TRUE(db.createTable(victims, &columns, false));
    Row row{{"id", "1"}, {"name", "alive"}};
    ASSERT_TRUE(db.insert(victims, &row));
}

inline void expectVictimsUntouched(kesto::KSqlBase& db, const ReadRows& read,
                                   const std::string& context)
{
    std::string victims = "victims";
    EXPECT_TRUE(db.getTableExists(victims)) << context;
    EXPECT_EQ(read(victims, {"id", "name"}), (Rows{{{"id", "1"}, {"name", "alive"}}})) << context;
}

inline void runAsValues(kesto::KSqlBase& db, const ReadRows& read, const std::string& text)
{
    std::string table = "payload";
    Row columns{{"label", "TEXT"}, {"content", "TEXT"}, {"copy", "TEXT"}};
    ASSERT_TRUE(db.createTable(table, &columns, false)) << text;
    for (const char* label : {"first", "second"}) {
        Row row{{"label", label}, {"content", label == std::string("first") ? text : "other"}};
        ASSERT_TRUE(db.insert(table, &row)) << text;
    }
    EXPECT_EQ(read(table, {"label", "content"}),
              (Rows{{{"label", "first"}, {"content", text}},
                    {{"label", "second"}, {"content", "other"}}}))
        << text;

    Row match{{"content", text}}, nearMiss{{"content", text + " "}};
    EXPECT_TRUE(db.getRowExists(table, &match)) << text;
    EXPECT_FALSE(db.getRowExists(table, &nearMiss)) << text;

    Row copy{{"copy", text}};
    EXPECT_TRUE(db.update(table, &copy, &match)) << text;
    std::string result, key = "content", keyValue = text, valueColumn = "copy";
    EXPECT_TRUE(db.getValue(&result, table, key, keyValue, valueColumn)) << text;
    EXPECT_EQ(result, text);
    std::string other = "other";
    result = "unchanged";
    EXPECT_TRUE(db.getValue(&result, table, key, other, valueColumn)) << text;
    EXPECT_EQ(result, "") << "the update reached only the matching row: " << text;

    std::string conjunction = text;
    Row any{{"label", "second"}};
    EXPECT_FALSE(db.update(table, &copy, &any, &conjunction)) << text;

    EXPECT_TRUE(db.deleteRows(table, &match)) << text;
    EXPECT_EQ(read(table, {"label"}), (Rows{{{"label", "second"}}})) << text;
    EXPECT_TRUE(db.dropTable(table)) << text;
}

inline void runAsNames(kesto::KSqlBase& db, const ReadRows& read, const std::string& text)
{
    std::string table = text;
    Row columns{{text, "TEXT"}, {"plain", "TEXT"}};
    ASSERT_TRUE(db.createTable(table, &columns, false)) << text;
    EXPECT_TRUE(db.getTableExists(table)) << text;
    Row row{{text, text}, {"plain", "p"}};
    ASSERT_TRUE(db.insert(table, &row)) << text;
    EXPECT_EQ(read(table, {text, "plain"}), (Rows{{{text, text}, {"plain", "p"}}})) << text;

    Row where{{text, text}};
    EXPECT_TRUE(db.getRowExists(table, &where)) << text;
    std::string result, key = text, keyValue = text, valueColumn = "plain";
    EXPECT_TRUE(db.getValue(&result, table, key, keyValue, valueColumn)) << text;
    EXPECT_EQ(result, "p");
    Row change{{"plain", "q"}};
    EXPECT_TRUE(db.update(table, &change, &where)) << text;
    EXPECT_TRUE(db.deleteRows(table, &where)) << text;
    EXPECT_TRUE(read(table, {"plain"}).empty()) << text;
    EXPECT_TRUE(db.dropTable(table)) << text;
    EXPECT_FALSE(db.getTableExists(table)) << text;
}

// Every case, as values, where values, the conjunction, column names and table names.
inline void runAll(kesto::KSqlBase& db, const ReadRows& read)
{
    createVictims(db);
    for (const auto& text : hostileTexts()) {
        runAsValues(db, read, text);
        expectVictimsUntouched(db, read, "value " + text);
        runAsNames(db, read, text);
        expectVictimsUntouched(db, read, "name " + text);
    }

    // A type declaration that tries to end the column list is refused.
    std::string table = "typed";
    Row columns{{"a", "TEXT); DROP TABLE victims; --"}};
    EXPECT_FALSE(db.createTable(table, &columns, false));
    // A zero byte would cut the statement short, so it is refused rather than truncated.
    Row zero{{"name", std::string("cut\0off", 7)}};
    std::string victims = "victims";
    EXPECT_FALSE(db.insert(victims, &zero));
    expectVictimsUntouched(db, read, "refused statements");
}

} // namespace injection
