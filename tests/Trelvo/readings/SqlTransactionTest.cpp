// The transaction guard on a real SQLite file: only a commit keeps the rows, and every other
// way out of the scope rolls them back.
#include "TemporaryFolder.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/SqlTransaction.h>
#include <gtest/gtest.h>
#include <map>

using trelvo::SqlTransaction;

namespace {

struct Ledger
{
    TemporaryFolder folder;
    kesto::KSqLite database;

    Ledger()
    {
        database.open(folder.file("ledger.sqlite").c_str(), true);
        database.exec("CREATE TABLE entries (n INTEGER)");
    }
    ~Ledger() { database.close(); }

    std::function<bool(const std::string&)> runner()
    {
        return [this](const std::string& sql) {
            return database.exec(sql);
        };
    }
    int rows()
    {
        std::map<std::string, std::string> row;
        database.query("SELECT count(*) AS n FROM entries");
        database.getNextResult(&row);
        database.clearResults();
        return std::stoi(row["n"]);
    }
};

} // namespace

TEST(SqlTransaction, KeepsRowsOnlyOnCommit)
{
    Ledger ledger;
    {
        SqlTransaction transaction(ledger.runner());
        ASSERT_TRUE(transaction.begun());
        ledger.database.exec("INSERT INTO entries VALUES (1)");
        // Left without commit, as an early return would.
    }
    EXPECT_EQ(ledger.rows(), 0);
    {
        SqlTransaction transaction(ledger.runner());
        ledger.database.exec("INSERT INTO entries VALUES (2)");
        EXPECT_TRUE(transaction.commit());
    }
    EXPECT_EQ(ledger.rows(), 1);
    // No transaction is left open behind the guard: a new one can begin.
    SqlTransaction next(ledger.runner());
    EXPECT_TRUE(next.begun());
}

TEST(SqlTransaction, AFailedBeginWritesNothingAndCommitsNothing)
{
    Ledger ledger;
    ledger.database.exec("BEGIN");
    {
        // A transaction already open: BEGIN fails, and the guard must not end the other one.
        SqlTransaction nested(ledger.runner());
        EXPECT_FALSE(nested.begun());
        EXPECT_FALSE(nested.commit());
    }
    ledger.database.exec("INSERT INTO entries VALUES (3)");
    EXPECT_TRUE(ledger.database.exec("COMMIT"));
    EXPECT_EQ(ledger.rows(), 1);
}
