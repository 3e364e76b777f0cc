/*
 * Checks KTableModel's in-memory row storage without any database. It covers the index rules of
 * insertRecord and deleteRecord, out-of-range and null arguments, records copied from the table's
 * own storage, and how copies of a table share the attached connection. tableOf() builds tables
 * from single-key records made by rowNamed(). idsOf() reads them back by calling getRecord() from
 * row 0 until it returns false, keeping each record's value(0).
 */
#include <KestoDb/KTableModel.h>
#include <gtest/gtest.h>
#include <kesto/KPsql.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

using kesto::KRecord;
using kesto::KTableModel;

namespace {

KRecord rowNamed(const std::string& id)
{
    KRecord record;
    const std::string key = "id";
    record.value(&key, &id);
    return record;
}

KTableModel tableOf(const std::vector<std::string>& ids)
{
    KTableModel table;
    for (const auto& id : ids) {
        KRecord record = rowNamed(id);
        table.addRecord(&record);
    }
    return table;
}

std::vector<std::string> idsOf(const KTableModel& table)
{
    std::vector<std::string> ids;
    KRecord record;
    for (long row = 0; table.getRecord(row, &record); ++row) {
        ids.push_back(record.value(0));
    }
    return ids;
}

} // namespace

// An index from 0 to rowCount() - 2 inserts before that row; any other index appends. For three
// rows, index 1 puts r before b, while 2, 3 and -2 all put it last. On an empty table, index 5
// yields the single row.
TEST(KTableModel, InsertRecordAppendsFromTheLastRowOn)
{
    const struct
    {
        std::vector<std::string> rows;
        long index;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, 5, {"r"}},
        {{"a"}, 0, {"a", "r"}},
        {{"a"}, -1, {"a", "r"}},
        {{"a", "b", "c"}, 0, {"r", "a", "b", "c"}},
        {{"a", "b", "c"}, 1, {"a", "r", "b", "c"}},
        {{"a", "b", "c"}, 2, {"a", "b", "c", "r"}},
        {{"a", "b", "c"}, 3, {"a", "b", "c", "r"}},
        {{"a", "b", "c"}, -2, {"a", "b", "c", "r"}},
    };
    for (const auto& c : cases) {
        KTableModel table = tableOf(c.rows);
        KRecord record = rowNamed("r");
        table.insertRecord(c.index, &record);
        EXPECT_EQ(idsOf(table), c.expected) << "rows " << c.rows.size() << " index " << c.index;
    }
}

// A range removes rows first up to but not including last. It runs only when 0 <= first < last <
// rowCount(), so {1, 3} drops b and c, while {0, 4} on four rows removes nothing.
TEST(KTableModel, DeleteRecordRangeNeverReachesTheLastRow)
{
    const std::vector<std::string> rows{"a", "b", "c", "d"};
    const struct
    {
        long first;
        long last;
        std::vector<std::string> expected;
    } cases[] = {
        {0, 4, {"a", "b", "c", "d"}}, // last == rowCount()
        {0, 3, {"d"}},
        {1, 3, {"a", "d"}},
        {2, 2, {"a", "b", "c", "d"}},
        {3, 1, {"a", "b", "c", "d"}},
        {-1, 2, {"a", "b", "c", "d"}},
        {0, -1, {"a", "b", "c", "d"}},
    };
    for (const auto& c : cases) {
        KTableModel table = tableOf(rows);
        table.deleteRecord(c.first, c.last);
        EXPECT_EQ(idsOf(table), c.expected) << c.first << ".." << c.last;
    }

    // A single index removes that row when it is from 0 to rowCount() - 1, the last row included.
    // Any other index removes nothing.
    const struct
    {
        long index;
        std::vector<std::string> expected;
    } single[] = {{0, {"b", "c", "d"}}, {3, {"a", "b", "c"}}, {4, rows}, {-1, rows}};
    for (const auto& c : single) {
        KTableModel table = tableOf(rows);
        table.deleteRecord(c.index);
        EXPECT_EQ(idsOf(table), c.expected) << c.index;
    }
}

// For indexes outside 0..rowCount() - 1, getRecord and setRecord return false and leave the passed
// record untouched. A null pointer is refused by all four calls without changing the row count.
TEST(KTableModel, OutOfRangeReadsAndWritesChangeNothing)
{
    KTableModel table = tableOf({"a", "b"});
    KRecord record = rowNamed("kept");
    for (long index : {-1L, 2L, 1000L}) {
        EXPECT_FALSE(table.getRecord(index, &record)) << index;
        EXPECT_EQ(record.value(0), "kept");
        EXPECT_FALSE(table.setRecord(index, &record)) << index;
    }
    EXPECT_EQ(idsOf(table), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(table.getRecord(0, nullptr));
    EXPECT_FALSE(table.setRecord(0, nullptr));
    table.addRecord(nullptr);
    table.insertRecord(0, nullptr);
    EXPECT_EQ(table.rowCount(), 2);

    EXPECT_TRUE(table.setRecord(1, &record));
    EXPECT_EQ(idsOf(table), (std::vector<std::string>{"a", "kept"}));
}

// Passing a pointer into the table's own storage still adds an intact row: 1 row, 6 appends and 1
// insert give eight rows, all a.
TEST(KTableModel, RowsAreCopiesEvenOfTheTablesOwnRows)
{
    KTableModel table = tableOf({"a"});
    for (int round = 0; round < 6; ++round) { // enough appends to move the storage
        table.addRecord(&*table.getIterator());
    }
    table.insertRecord(0, &*(table.getIterator() + 3));
    EXPECT_EQ(idsOf(table), std::vector<std::string>(8, "a"));

    // setRecord stores a copy, so changing outside afterwards leaves row 0 reading x.
    KRecord outside = rowNamed("x");
    table.setRecord(0, &outside);
    const std::string key = "id", changed = "y";
    outside.value(&key, &changed);
    EXPECT_EQ(table.getIterator()->value(&key), "x");
}

TEST(KTableModel, MovedInRecordsAreAppendedWhole)
{
    KTableModel table;
    table.addRecord(rowNamed("a"));
    table.addRecord(KRecord(std::map<std::string, std::string>{{"ID", "b"}}));
    // The table's own first row, moved in while the storage grows under it.
    table.addRecord(std::move(*table.getIterator()));
    // Moving out the first row still leaves three rows, with the map-built b second and the moved
    // a last.
    const std::vector<std::string> ids = idsOf(table);
    ASSERT_EQ(ids.size(), 3U);
    EXPECT_EQ(ids[1], "b");
    EXPECT_EQ(ids[2], "a");
}

// Attaching an unconnected KPsql leaves colCount() at 0, and clear() empties the rows.
TEST(KTableModel, CopiesShareTheConnectionButNotTheRows)
{
    KTableModel table = tableOf({"a", "b"});
    kesto::KPsql unconnected;
    kesto::KPsql* connection = &unconnected;
    table.attachDbms(connection);
    EXPECT_EQ(table.colCount(), 0);
    table.clear();
    EXPECT_EQ(table.rowCount(), 0);
    EXPECT_EQ(table.colCount(), 0);

    KTableModel filled = tableOf({"c"});
    filled.attachDbms(connection);
    // Copy construction and assignment copy the rows but keep the same connection pointer.
    // getDbms() returns false only for a null out-parameter, and an attached nullptr reads back as
    // null.
    KTableModel copy(filled);
    copy.clear();
    EXPECT_EQ(filled.rowCount(), 1);
    kesto::KPsql* seen = nullptr;
    EXPECT_TRUE(copy.getDbms(&seen));
    EXPECT_EQ(seen, connection);
    EXPECT_FALSE(copy.getDbms(nullptr));

    KTableModel assigned;
    assigned = filled;
    EXPECT_EQ(idsOf(assigned), (std::vector<std::string>{"c"}));
    assigned.attachDbms(nullptr);
    EXPECT_TRUE(assigned.getDbms(&seen));
    EXPECT_EQ(seen, nullptr);
}
