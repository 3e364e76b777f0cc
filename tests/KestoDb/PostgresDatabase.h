#pragma once

// A connection to the throwaway cluster that the ctest fixture starts, with a fresh schema per
// test so tests never see each other's tables.
#include <cstdlib>
#include <gtest/gtest.h>
#include <kesto/KPsql.h>
#include <string>

// libpq's conninfo quoting: the value in single quotes, quote and backslash escaped.
inline std::string conninfoValue(const std::string& value)
{
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

inline std::string testConninfo(const std::string& database = "postgres")
{
    const char* socket = std::getenv("KESTODB_PG_SOCKET");
    return "host=" + conninfoValue(socket == nullptr ? "" : socket) +
           " port=54329 user=kesto dbname=" + conninfoValue(database);
}

class PostgresDatabase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("KESTODB_PG_SOCKET"), nullptr) << "run through ctest";
        ASSERT_TRUE(db.connect(testConninfo())) << testConninfo();
        ASSERT_TRUE(db.query("SET client_min_messages TO warning; "
                             "DROP SCHEMA IF EXISTS kestodb_test CASCADE; "
                             "CREATE SCHEMA kestodb_test; SET search_path TO kestodb_test"));
        db.clearResults();
    }
    void TearDown() override { db.close(); }

    kesto::KPsql db;
};
