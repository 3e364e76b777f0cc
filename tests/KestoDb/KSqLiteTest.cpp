/*
 * Exercises KSqLite's connection and raw statement access: opening and creating files, file modes
 * in group-shared folders, refusal while closed, reading results, bound parameters, copying with
 * progress, deleting files, error reporting, and KOwnedConnection closing its connection when it
 * goes. Results are read either as maps through getNextResult, or column by column after nextRow
 * through fieldText and fieldInteger. singleRow runs one query and takes its first row.
 * copyDatabase reports progress through recordProgress, which collects the calls in progressCalls.
 */
#include <KestoDb/KSqLite.h>
#include <TemporaryFolder.h>
#include <gtest/gtest.h>
#include <kesto/KOwnedConnection.h>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using kesto::KSqLite;
using Row = std::map<std::string, std::string>;

namespace {

// Shared by the whole file, so it is cleared just before the copy whose calls it records.
std::vector<std::pair<int, int>> progressCalls;

void recordProgress(int remaining, int pageCount)
{
    progressCalls.emplace_back(remaining, pageCount);
}

// Reads only the first row and reports a failed query or an empty result.
Row singleRow(KSqLite& db, const std::string& sql)
{
    Row row;
    EXPECT_TRUE(db.query(sql)) << sql;
    EXPECT_TRUE(db.getNextResult(&row)) << sql;
    return row;
}

} // namespace

TEST(KSqLite, OpensExistingFilesAndCreatesOnlyOnRequest)
{
    TemporaryFolder folder;
    std::string path = folder.file("db.sqlite");
    KSqLite db;
    // Closing a connection that was never opened is allowed and leaves it closed.
    db.close(); // never opened: harmless
    EXPECT_FALSE(db.isOpen());

    // Without the create flag a missing file is not made: open fails and no file appears.
    EXPECT_FALSE(db.open(path.c_str(), false));
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(KSqLite::fileExists(path));

    EXPECT_TRUE(db.open(path.c_str(), true));
    EXPECT_TRUE(db.isOpen());
    EXPECT_TRUE(KSqLite::fileExists(path));
    EXPECT_TRUE(db.exec("CREATE TABLE t (a TEXT); INSERT INTO t VALUES ('kept');"));
    db.close();
    EXPECT_FALSE(db.isOpen());

    // Reopened without create, the connection finds the row written before close, so the data
    // reached the file.
    EXPECT_TRUE(db.open(path.c_str(), false));
    EXPECT_EQ(singleRow(db, "SELECT a FROM t"), (Row{{"a", "kept"}}));
    db.close();

    const std::string inMissingFolder = folder.file("missing/db.sqlite");
    // Create does not make missing folders, and a null path fails.
    EXPECT_FALSE(db.open(inMissingFolder.c_str(), true));
    EXPECT_FALSE(db.isOpen());
    EXPECT_FALSE(db.open(nullptr, true));
}

// A data folder shared by its group (setgid): a database made there, and its WAL, can be
// written by the group, so a log root made stays writable by the service. Elsewhere, and for a
// file that was there before, modes are left as they are.
TEST(KSqLite, AFileMadeInAGroupSharedFolderIsWritableByTheGroup)
{
    TemporaryFolder folder;
    // The umask is fixed at 022 so that group write can come only from the folder rule under test;
    // it is restored at the end.
    const mode_t savedMask = ::umask(022);
    const auto groupWritable = [](const std::string& path) {
        struct stat status = {};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return (status.st_mode & S_IWGRP) != 0;
    };
    struct Case
    {
        const char* name;
        mode_t folderMode;
        bool fileThereBefore;
        bool shared;
    };
    // 02775 sets the setgid bit on the folder. In the third case the file already exists at 0644,
    // and both it and the WAL file made later are expected without group write.
    const Case cases[] = {
        {"shared", 02775, false, true},
        {"plain", 0755, false, false},
        {"shared, file there before", 02775, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string place = folder.file(c.name);
        // mkdir applies the umask, so the exact mode, setgid included, is set afterwards with
        // chmod.
        ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(place.c_str(), c.folderMode), 0);
        const std::string path = place + "/log.sqlite";
        if (c.fileThereBefore) {
            // KOwnedConnection closes its connection when it goes out of scope, so each handle
            // here is closed by the end of its block.
            kesto::KOwnedConnection<KSqLite> before;
            ASSERT_TRUE(before->open(path.c_str(), true));
            before->close();
            ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        }
        kesto::KOwnedConnection<KSqLite> db;
        ASSERT_TRUE(db->open(path.c_str(), true));
        // WAL mode plus one write make the -wal file exist beside the database, so its mode can be
        // checked.
        ASSERT_TRUE(
            db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t (a); INSERT INTO t VALUES (1)"));
        EXPECT_EQ(groupWritable(path), c.shared);
        EXPECT_EQ(groupWritable(path + "-wal"), c.shared);
    }
    ::umask(savedMask);
}

TEST(KSqLite, ClosedConnectionRefusesEverything)
{
    // On a connection that was never opened every call fails or reads as empty, getNextResult
    // leaves the caller's row as it was, and rewind and clear do no harm.
    KSqLite db;
    std::string name = "x";
    Row row{{"untouched", "1"}};
    EXPECT_FALSE(db.exec("SELECT 1"));
    EXPECT_FALSE(db.query("SELECT 1"));
    EXPECT_FALSE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"untouched", "1"}}));
    EXPECT_EQ(db.columnCount(), 0);
    EXPECT_FALSE(db.createDatabase(name));
    EXPECT_FALSE(db.copyDatabase(name, nullptr));
    db.rewindResult();
    db.clearResults();
}

TEST(KSqLite, QueryRowsRewindAndResultColumns)
{
    TemporaryFolder folder;
    const std::string path = folder.file("db.sqlite");
    KSqLite db;
    ASSERT_TRUE(db.open(path.c_str(), true));
    Row row{{"stale", "x"}};
    // Before any query getNextResult fails, also with a null row pointer.
    EXPECT_FALSE(db.getNextResult(&row)) << "no statement prepared yet";
    EXPECT_FALSE(db.getNextResult(nullptr));

    // Both result columns are named "a": columnCount counts two, but the row map keeps the first
    // value. After the last row the map stays as it was, and rewindResult restarts the same
    // statement at its first row.
    ASSERT_TRUE(db.query("SELECT 1 AS a, 2 AS a"));
    EXPECT_EQ(db.columnCount(), 2);
    EXPECT_TRUE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"a", "1"}})) << "the first of two equal names wins";
    EXPECT_FALSE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"a", "1"}}));
    db.rewindResult();
    row.clear();
    EXPECT_TRUE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"a", "1"}}));

    // NULL reads as an empty string, SQL quote doubling is undone, a real reads in SQLite's text
    // form, and column names keep their case.
    EXPECT_EQ(singleRow(db, "SELECT NULL AS Empty, 'x''y' AS Quoted, 2.5 AS Real"),
              (Row{{"Empty", ""}, {"Quoted", "x'y"}, {"Real", "2.5"}}));

    // exec runs beside the prepared query without disturbing it.
    ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2);"));
    // The prepared query keeps its place across an exec: the first fetch gives n=1 and the one
    // after the CREATE gives n=2.
    ASSERT_TRUE(db.query("SELECT n FROM t ORDER BY n"));
    EXPECT_TRUE(db.getNextResult(&row));
    EXPECT_TRUE(db.exec("CREATE TABLE other (x TEXT)"));
    EXPECT_TRUE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"n", "2"}}));

    // A syntax error and a statement on a missing table both fail; clearResults drops the prepared
    // statement, so columnCount reads zero.
    EXPECT_FALSE(db.query("SELEKT nonsense"));
    EXPECT_FALSE(db.exec("INSERT INTO missing VALUES (1)"));
    db.clearResults();
    EXPECT_EQ(db.columnCount(), 0);
    db.close();
}

TEST(KSqLite, RowsReadByIndexEndApartFromAFailure)
{
    TemporaryFolder folder;
    const std::string path = folder.file("db.sqlite");
    KSqLite db;
    ASSERT_TRUE(db.open(path.c_str(), true));
    // nextRow tells the end of rows apart from a failure. With nothing prepared it reports End,
    // and fieldText reads empty.
    EXPECT_EQ(db.nextRow(), KSqLite::RowFetch::End) << "no statement prepared yet";
    EXPECT_EQ(db.fieldText(0), "");
    // The rows hold a comma with quotes, a NULL name and a negative real, so the text each one
    // reads back as can be checked.
    ASSERT_TRUE(db.exec("CREATE TABLE t (n INTEGER, name TEXT, share REAL);"
                        "INSERT INTO t VALUES (2, 'b, \"c\"', 2.5), (1, NULL, -1), "
                        "(-9223372036854775808, 'smallest', 0);"));
    // Reads each row column by column until nextRow stops, and returns how it stopped along with
    // the rows. Indexes outside 0 to columnCount-1 read empty, and so does any index after the
    // last row.
    const auto fetchAll = [&db] {
        std::vector<std::vector<std::string>> rows;
        KSqLite::RowFetch fetch;
        while ((fetch = db.nextRow()) == KSqLite::RowFetch::Row) {
            std::vector<std::string> row;
            for (int column = 0; column < db.columnCount(); ++column) {
                row.emplace_back(db.fieldText(column));
            }
            EXPECT_EQ(db.fieldText(db.columnCount()), "") << "outside the row";
            EXPECT_EQ(db.fieldText(-1), "") << "outside the row";
            rows.push_back(row);
        }
        EXPECT_EQ(db.fieldText(0), "") << "no row after the last";
        return std::make_pair(fetch, rows);
    };
    using Rows = std::vector<std::vector<std::string>>;
    struct Case
    {
        std::string sql;
        std::vector<std::string> parameters;
        KSqLite::RowFetch end;
        Rows rows;
    };
    // With ?1 bound to "0" the rows n=1 and n=2 pass; the NULL name reads "" and the -1 stored in
    // the REAL column reads "-1.0". The bound hostile string matches no name.
    const Case cases[] = {
        {"SELECT n, name, share FROM t WHERE n > ?1 ORDER BY n",
         {"0"},
         KSqLite::RowFetch::End,
         {{"1", "", "-1.0"}, {"2", "b, \"c\"", "2.5"}}},
        {"SELECT name FROM t WHERE name = ?1", {"x' OR '1'='1"}, KSqLite::RowFetch::End, {}},
        // abs() of the smallest integer overflows on the last row: a failure, not the end.
        {"SELECT abs(n) FROM t", {}, KSqLite::RowFetch::Failed, {{"2"}, {"1"}}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(db.query(c.sql, c.parameters)) << c.sql;
        const auto [end, rows] = fetchAll();
        EXPECT_EQ(end, c.end) << c.sql;
        EXPECT_EQ(rows, c.rows) << c.sql;
    }
    // After the loop the code and message still describe the overflow from the last case.
    EXPECT_EQ(db.lastErrorCode(), SQLITE_ERROR);
    EXPECT_EQ(db.lastErrorMessage(), "integer overflow");

    // Integers come as numbers; any other value is left to be read as text.
    ASSERT_TRUE(db.query("SELECT n, name, share, NULL, '7', 9223372036854775807 FROM t"));
    ASSERT_EQ(db.nextRow(), KSqLite::RowFetch::Row);
    std::vector<std::optional<long long>> integers;
    // Columns -1 to columnCount are read, so the list starts and ends with out-of-range reads. In
    // between, only the integer 2 and the largest 64-bit literal give numbers; the name, the real,
    // NULL and the text '7' give none.
    for (int column = -1; column <= db.columnCount(); ++column) {
        integers.push_back(db.fieldInteger(column));
    }
    EXPECT_EQ(integers, (std::vector<std::optional<long long>>{
                            std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                            9223372036854775807LL, std::nullopt}));
    // After clearResults there is no row: nextRow reports End and fieldInteger gives no value.
    db.clearResults();
    EXPECT_EQ(db.nextRow(), KSqLite::RowFetch::End);
    EXPECT_EQ(db.fieldInteger(0), std::nullopt);
    db.close();
}

TEST(KSqLite, QueryBindsParametersAsTextNeverAsSql)
{
    TemporaryFolder folder;
    const std::string path = folder.file("db.sqlite");
    KSqLite db;
    ASSERT_TRUE(db.open(path.c_str(), true));
    ASSERT_TRUE(db.exec("CREATE TABLE t (name TEXT, n INTEGER);"
                        "INSERT INTO t VALUES ('a''b', 1), ('x', 2), ('x', 3);"));
    const std::string hostile = "x' OR '1'='1";
    Row row;
    // A bound value is compared as plain text, so the quote-laden string matches no name, and
    // "a'b" needs no doubling to match the row stored as 'a''b'.
    ASSERT_TRUE(db.query("SELECT n FROM t WHERE name = ?1", {hostile}));
    EXPECT_FALSE(db.getNextResult(&row)) << "the value matched as SQL";
    ASSERT_TRUE(db.query("SELECT n FROM t WHERE name = ?1", {"a'b"}));
    EXPECT_TRUE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"n", "1"}}));
    // Numbers bound as text compare as numbers against an INTEGER column.
    ASSERT_TRUE(db.query("SELECT n FROM t WHERE name = ?1 AND n >= ?2 ORDER BY n", {"x", "3"}));
    EXPECT_TRUE(db.getNextResult(&row));
    EXPECT_EQ(row, (Row{{"n", "3"}}));
    EXPECT_FALSE(db.getNextResult(&row));

    // Binding more values than the statement has parameters fails the whole query and leaves no
    // statement prepared.
    EXPECT_FALSE(db.query("SELECT ?1", {"one", "two"})) << "more values than parameters";
    EXPECT_EQ(db.columnCount(), 0) << "a failed query holds no statement";
    db.close();
}

TEST(KSqLite, CopyDatabaseStepsFivePagesAndReportsProgress)
{
    TemporaryFolder folder;
    const std::string path = folder.file("source.sqlite");
    KSqLite db;
    ASSERT_TRUE(db.open(path.c_str(), true));
    // Every table takes one page besides the schema page: eleven tables make twelve pages.
    for (int table = 0; table < 11; ++table) {
        ASSERT_TRUE(db.exec("CREATE TABLE t" + std::to_string(table) + " (v TEXT)"));
    }
    ASSERT_TRUE(db.exec("INSERT INTO t3 VALUES ('copied')"));
    ASSERT_EQ(singleRow(db, "PRAGMA page_count"), (Row{{"page_count", "12"}}));

    std::string target = folder.file("copy.sqlite");
    progressCalls.clear();
    // Twelve pages copied five at a time report 7, then 2, then 0 pages left, each with the total
    // of 12.
    EXPECT_TRUE(db.copyDatabase(target, recordProgress));
    EXPECT_EQ(progressCalls, (std::vector<std::pair<int, int>>{{7, 12}, {2, 12}, {0, 12}}));

    std::string second = folder.file("second.sqlite");
    // With a null progress callback the copy still completes.
    EXPECT_TRUE(db.copyDatabase(second, nullptr));
    for (std::string* copyPath : {&target, &second}) {
        KSqLite copy;
        ASSERT_TRUE(copy.open(copyPath->c_str(), false));
        // Each copy holds all eleven tables and the one inserted row.
        EXPECT_EQ(singleRow(copy, "SELECT count(*) AS n FROM sqlite_master"), (Row{{"n", "11"}}));
        EXPECT_EQ(singleRow(copy, "SELECT v FROM t3"), (Row{{"v", "copied"}}));
        copy.close();
    }

    std::string unreachable = folder.file("missing/copy.sqlite");
    // A target inside a missing folder fails.
    EXPECT_FALSE(db.copyDatabase(unreachable, nullptr));
    db.close();
}

TEST(KSqLite, FileExistsAndDeleteFile)
{
    TemporaryFolder folder;
    std::string path = folder.file("db.sqlite");
    KSqLite db;
    ASSERT_TRUE(db.open(path.c_str(), true));
    db.close();
    EXPECT_TRUE(KSqLite::fileExists(path));
    // deleteFile succeeds while the file exists and fails once it is gone.
    EXPECT_TRUE(KSqLite::deleteFile(path));
    EXPECT_FALSE(KSqLite::fileExists(path));
    EXPECT_FALSE(KSqLite::deleteFile(path));
}

TEST(KSqLite, FailuresTellTheirReason)
{
    TemporaryFolder folder;
    KSqLite db;
    const std::string missing = folder.file("no/such/folder.db");
    // open records SQLite's error code, and its message adds the system's reason after SQLite's
    // own text.
    EXPECT_FALSE(db.open(missing.c_str(), true));
    EXPECT_EQ(db.lastErrorCode(), SQLITE_CANTOPEN);
    EXPECT_EQ(db.lastErrorMessage(), "unable to open database file: No such file or directory");

    const std::string path = folder.file("data.db");
    ASSERT_TRUE(db.open(path.c_str(), true));
    EXPECT_FALSE(db.exec("SELECT * FROM missing"));
    EXPECT_EQ(db.lastErrorCode(), SQLITE_ERROR);
    EXPECT_EQ(db.lastErrorMessage(), "no such table: missing");

    // A writer elsewhere holds the file: with no wait the write fails at once as busy.
    ASSERT_TRUE(db.exec("CREATE TABLE t (a)"));
    KSqLite other;
    // other takes an exclusive transaction on the same file. With a busy timeout of 0 the insert
    // returns SQLITE_BUSY at once instead of waiting.
    ASSERT_TRUE(other.open(path.c_str(), false));
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    EXPECT_TRUE(db.setBusyTimeout(0));
    EXPECT_FALSE(db.exec("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(db.lastErrorCode(), SQLITE_BUSY);
    EXPECT_EQ(db.lastErrorMessage(), "database is locked");
    other.close();
    db.close();
}

// Copies share a connection and none of them closes it when it goes; the one owner does, when
// it goes, and its lock goes with it.
TEST(KOwnedConnection, ClosesTheConnectionWhenItsOwnerGoes)
{
    TemporaryFolder folder;
    const std::string path = folder.file("owned.sqlite");
    KSqLite other;
    {
        kesto::KOwnedConnection<KSqLite> owner;
        ASSERT_TRUE(owner->open(path.c_str(), true));
        ASSERT_TRUE(owner->exec("CREATE TABLE t (x); BEGIN EXCLUSIVE;"));
        {
            // The plain copy taken from *owner is destroyed at once; the busy failure and isOpen
            // below show its destruction left the shared connection open.
            const KSqLite copy = *owner;
        }
        ASSERT_TRUE(other.open(path.c_str(), false));
        EXPECT_FALSE(other.exec("BEGIN EXCLUSIVE")) << "held while the owner lives";
        EXPECT_EQ(other.lastErrorCode(), SQLITE_BUSY);
        EXPECT_TRUE(owner->isOpen()) << "a copy that went closed nothing";
    }
    // Once the owner's block has ended its lock is gone, so other can take and commit an exclusive
    // transaction.
    EXPECT_TRUE(other.exec("BEGIN EXCLUSIVE; COMMIT;")) << "released with the owner";
    other.close();
}
