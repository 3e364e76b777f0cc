#include "TableRows.h"

#include <KestoDb/KSqLite.h>
#include <KestoDb/KTableModel.h>
#include <TemporaryFolder.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KTraceListener.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using kesto::KRecord;
using kesto::KSqLite;
using kesto::KTableModel;

namespace {

// The single-threaded way: each row as getNextResult() reads it, made a record one at a time.
Rows rowsReadOneByOne(KSqLite& db, const std::string& sql)
{
    KTableModel table;
    Row row;
    EXPECT_TRUE(db.query(sql)) << sql;
    while (db.getNextResult(&row)) {
        table.addRecord(KRecord(std::move(row)));
    }
    db.clearResults();
    return rowsOf(table);
}

class KTableModelSqLite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // NULL, empty, long, non-ASCII and control-character text, over enough rows for several
        // batches.
        ASSERT_TRUE(db.open(folder.file("samples.sqlite").c_str(), true));
        ASSERT_TRUE(db.exec(
            "CREATE TABLE samples (n INTEGER PRIMARY KEY, \"Note\" TEXT, amount REAL);"
            "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 3000) "
            "INSERT INTO samples SELECT n, CASE n % 5 WHEN 0 THEN NULL WHEN 1 THEN '' "
            "WHEN 2 THEN printf('%.*c', 10000 + n, 'x') "
            "WHEN 3 THEN 'Gr\u00fc\u00dfe \u2713 \u65e5\u672c ' || n "
            "ELSE 'tab' || char(9) || 'line' || char(10) || '\\N' || n END, "
            "CASE WHEN n % 7 = 0 THEN NULL ELSE n * 0.25 END FROM s"));
    }
    void TearDown() override { db.close(); }

    TemporaryFolder folder;
    KSqLite db;
};

} // namespace

TEST_F(KTableModelSqLite, LoadsTheRowsThatGetNextResultReads)
{
    const char* const selects[] = {
        "SELECT * FROM samples ORDER BY n",
        "SELECT n AS \"N\", \"Note\" AS n, \"Note\", amount AS \"NOTE\" FROM samples",
        "SELECT n FROM samples WHERE n < 0",
    };
    for (const char* sql : selects) {
        const Rows expected = rowsReadOneByOne(db, sql);
        ASSERT_TRUE(db.query(sql));
        const int columns = db.columnCount();
        KTableModel table;
        ASSERT_TRUE(table.query(db, sql)) << sql;
        EXPECT_EQ(table.colCount(), columns) << sql;
        EXPECT_EQ(rowsOf(table), expected) << sql;
    }
}

TEST_F(KTableModelSqLite, AFailureMidwayKeepsTheRowsReadUntilThen)
{
    KTableModel table;
    ASSERT_TRUE(table.query(db, "SELECT 1 AS a, 2 AS b"));
    EXPECT_FALSE(table.query(db, "SELECT nothing FROM nowhere"));
    EXPECT_EQ(table.colCount(), 2) << "nothing changes when the statement cannot be prepared";
    EXPECT_EQ(rowsOf(table), (Rows{{{"a", "1"}, {"b", "2"}}}));

    // abs() of the smallest integer overflows, on that row only.
    for (const int failingRow : {3, 2500}) {
        const std::string sql = "SELECT n, CASE WHEN n = " + std::to_string(failingRow) +
                                " THEN abs(-9223372036854775807 - 1) END AS q FROM samples "
                                "ORDER BY n";
        const Rows expected = rowsReadOneByOne(db, sql);
        EXPECT_FALSE(table.query(db, sql)) << sql;
        EXPECT_EQ(table.rowCount(), failingRow - 1) << sql;
        EXPECT_EQ(table.colCount(), 2) << sql;
        EXPECT_EQ(rowsOf(table), expected) << sql;
    }
}

namespace {

// Error traces of the library, on stderr, where a death test looks for them.
class StderrTrace : public KTraceListener
{
public:
    StderrTrace() { startListening(); }
    ~StderrTrace() override { stopListening(); }
    void traceMessage(const std::string&) override {}
    void traceErrorMessage(const std::string& message) override
    {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
    }
};

// Leaves this process room for small allocations only: no thread stack fits.
bool leaveLittleAddressSpace()
{
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit limit{};
    if (pages <= 0 || ::getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    limit.rlim_cur = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + 1024 * 1024;
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace

// A load that cannot go on, here for want of memory for the thread that would read the rows,
// gives false, and the reason reaches whoever follows the library's trace.
TEST_F(KTableModelSqLite, ALoadThatCannotGoOnSaysWhyInTheTrace)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own allocator does not live in a cut address space";
#endif
    // A fresh process, which has no thread stacks kept from earlier tests to hand out.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const StderrTrace trace;
            KTableModel table;
            if (!leaveLittleAddressSpace())
                std::_Exit(2);
            std::_Exit(table.query(db, "SELECT n FROM samples") ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "KTableModel::query gave up: .+");
}
