// The readings table itself: what shape it has, making it, and bringing a table of an earlier
// version up to date in steps that each commit.
#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingColumns.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/SqlTransaction.h>
#include <algorithm>
#include <iterator>
#include <kesto/KPsql.h>
#include <map>
#include <sqlite3.h>

namespace trelvo {

namespace {

using Columns = ReadingColumns;
using Row = std::map<std::string, std::string>;

// Copies of one reading removed at a time, so that each step commits soon on a large table.
constexpr int copiesPerStep = 10000;

// True when name equals one of names exactly, compared with std::string equality.
bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Joins the quoted key columns with ", " between them, in the order of Columns::key; it is the
// column list of the unique index that createTable and addKey build.
std::string keyList()
{
    std::string key;
    for (const char* column : Columns::key)
        key += (key.empty() ? "" : ", ") + Columns::quoted(column);
    return key;
}

} // namespace

// Lists the table's columns and its NOT NULL columns, and records whether the key index and the
// former index exist. It asks the SQLite file when file_ is set and the server otherwise. A table
// that is not there yields no columns, so exists comes out false.
ReadingDatabase::TableShape ReadingDatabase::shape()
{
    TableShape shape;
    Row row;
    if (file_) {
        if (file_->query("PRAGMA table_info(" + Columns::quoted(table) + ")"))
            while (file_->getNextResult(&row)) {
                shape.columns.push_back(row["name"]);
                if (row["notnull"] == "1")
                    shape.notNullColumns.push_back(row["name"]);
            }
        // Results are cleared whether or not the query succeeded, so the index lookups below start
        // from an empty result.
        file_->clearResults();
        // Each index name is looked up in sqlite_master, and it counts as found when the query
        // returns a row. In a file, a key index that exists is therefore always counted as valid.
        for (auto [name, found] : {std::pair{Columns::keyIndex, &shape.keyValid},
                                   std::pair{Columns::formerIndex, &shape.formerIndex}}) {
            *found = file_->query("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                  "name = ?1",
                                  {name}) &&
                     file_->getNextResult(&row);
            file_->clearResults();
        }
    } else {
        // Only the current schema is searched, so a table of the same name in another schema is
        // not seen. is_nullable is "NO" for a NOT NULL column.
        if (server_->queryWithParameters(
                "SELECT column_name, is_nullable FROM information_schema.columns WHERE "
                "table_schema = current_schema() AND table_name = $1",
                {table}))
            for (long index = 0; index < server_->rowCount(); ++index)
                if (server_->getRow(&row, index)) {
                    shape.columns.push_back(row["column_name"]);
                    if (row["is_nullable"] == "NO")
                        shape.notNullColumns.push_back(row["column_name"]);
                }
        server_->clearResults();
        // An index that a killed concurrent build left behind is there but not valid.
        if (server_->queryWithParameters(
                "SELECT c.relname, i.indisvalid FROM pg_index i JOIN pg_class c ON c.oid = "
                "i.indexrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = "
                "current_schema() AND c.relname IN ($1, $2)",
                {Columns::keyIndex, Columns::formerIndex}))
            for (long index = 0; index < server_->rowCount(); ++index)
                if (server_->getRow(&row, index)) {
                    // keyValid follows indisvalid, which is "t" when true. Any other name the
                    // query returns can only be the former index, which counts as present whether
                    // or not it is valid.
                    if (row["relname"] == Columns::keyIndex)
                        shape.keyValid = row["indisvalid"] == "t";
                    else
                        shape.formerIndex = true;
                }
        server_->clearResults();
    }
    // The table is taken to exist exactly when at least one column was listed.
    shape.exists = !shape.columns.empty();
    return shape;
}

// Checks, for reading only, that the table exists and has every key and register column, and
// records a permanent failure otherwise. Link columns may be absent: linkColumns_ records whether
// all of them are there, so a table of an earlier version is still readable.
bool ReadingDatabase::checkReadable()
{
    const TableShape found = shape();
    if (!found.exists) {
        // SQLITE_NOTADB left by shape's queries tells a file that is not a database apart from a
        // database without the table.
        failure_ = {true, file_ && file_->lastErrorCode() == SQLITE_NOTADB
                              ? target_ + " is not an SQLite database"
                              : "the database holds no readings"};
        return false;
    }
    // needed is the key columns followed by the registers; the first one missing is named in the
    // failure.
    std::vector<std::string> needed(std::begin(Columns::key), std::end(Columns::key));
    const std::vector<std::string> registers = Columns::registers();
    needed.insert(needed.end(), registers.begin(), registers.end());
    for (const std::string& column : needed)
        if (!contains(found.columns, column)) {
            failure_ = {true, "the readings table in " + displayName(target_) +
                                  " is of another kind: it has no column " + column};
            return false;
        }
    linkColumns_ =
        std::all_of(std::begin(Columns::link), std::end(Columns::link),
                    [&found](const char* column) { return contains(found.columns, column); });
    return true;
}

// linkColumns_ is set before preparing, because a table that prepares successfully has every link
// column, made by createTable or added by upgrade.
bool ReadingDatabase::prepareTable()
{
    linkColumns_ = true;
    if (prepareTableOnce())
        return true;
    // Two loggers that create the table on a server at the same moment: one of them sees the
    // other's table appear under it, and the second try finds it made.
    return server_ && !failure_.permanent && prepareTableOnce();
}

// One attempt: create a missing table, refuse one that lacks a written column other than a link
// column, and upgrade an existing table unless it is already current.
bool ReadingDatabase::prepareTableOnce()
{
    const TableShape found = shape();
    // Checked before exists: shape finds no columns in a file that is not a database, so without
    // this check createTable would be tried on it.
    if (file_ && file_->lastErrorCode() == SQLITE_NOTADB) {
        failure_ = {true, target_ + " is not an SQLite database"};
        return false;
    }
    if (!found.exists)
        return createTable();
    // A missing link column is allowed because addLinkColumns can add it; any other missing
    // written column means the table cannot be upgraded.
    for (const std::string& column : Columns::written())
        if (!contains(found.columns, column) &&
            std::find(std::begin(Columns::link), std::end(Columns::link), column) ==
                std::end(Columns::link)) {
            failure_ = {true, "the readings table in " + displayName(target_) +
                                  " is of another kind: it has no column " + column};
            return false;
        }
    const std::vector<std::string> registers = Columns::registers();
    // Any one of these failing sends the table through upgrade: at least as many columns as are
    // written, a valid key index, no former index, no NOT NULL register, and every link column.
    const bool current =
        found.columns.size() >= Columns::written().size() && found.keyValid && !found.formerIndex &&
        std::none_of(registers.begin(), registers.end(),
                     [&found](const std::string& column) {
                         return contains(found.notNullColumns, column);
                     }) &&
        std::all_of(std::begin(Columns::link), std::end(Columns::link),
                    [&found](const char* column) { return contains(found.columns, column); });
    // A table of the right shape gets no DDL: the logger may be a role that only inserts.
    return current || upgrade(found);
}

// Creates the table and its unique key inside one transaction. BEGIN IMMEDIATE takes a file's
// write lock at once.
bool ReadingDatabase::createTable()
{
    SqlTransaction transaction([this](const std::string& sql) { return run(sql); },
                               file_ ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!transaction.begun()) {
        noteFailure("cannot start a transaction");
        return false;
    }
    // Columns are INTEGER on both backends; only time differs, as TIMESTAMPTZ on a server and TEXT
    // in a file.
    const std::string number = "INTEGER";
    std::string columns =
        Columns::quoted("time") + (server_ ? " TIMESTAMPTZ NOT NULL" : " TEXT NOT NULL");
    for (const char* column : {"station", "port"})
        columns += ", " + Columns::quoted(column) + " TEXT NOT NULL";
    columns += ", " + Columns::quoted("unit") + " " + number + " NOT NULL";
    // A row of a link change has no registers.
    for (const std::string& column : Columns::registers())
        columns += ", " + Columns::quoted(column) + " " + number;
    // Link columns are NOT NULL with a default of 0, so an insert that leaves them out stores 0.
    for (const char* column : Columns::link)
        columns += ", " + Columns::quoted(column) + " " + number + " NOT NULL DEFAULT 0";
    // IF NOT EXISTS lets a table or index that another logger made after shape ran pass without an
    // error.
    if (!run("CREATE TABLE IF NOT EXISTS " + Columns::quoted(table) + " (" + columns + ")") ||
        !run("CREATE UNIQUE INDEX IF NOT EXISTS " + Columns::quoted(Columns::keyIndex) + " ON " +
             Columns::quoted(table) + " (" + keyList() + ")")) {
        noteFailure("cannot create the readings table");
        return false;
    }
    if (!transaction.commit()) {
        noteFailure("cannot create the readings table");
        return false;
    }
    return true;
}

// Hands a progress message to progress_, and only when a callback is set.
void ReadingDatabase::tell(const std::string& step) const
{
    if (progress_)
        progress_(step);
}

// Runs the upgrade steps in order and stops at the first that fails. On a server the statement
// deadline is lifted during the steps and restored to 10 seconds only after all of them succeed.
bool ReadingDatabase::upgrade(const TableShape& shape)
{
    tell("bringing the readings table in " + displayName(target_) + " up to date");
    // A step on a table of millions of rows takes as long as it takes; the writer's time-outs
    // come back once the table is ready.
    if (server_) {
        server_->setStatementDeadline(std::chrono::milliseconds::zero());
        if (!run("SET statement_timeout TO 0")) {
            noteFailure("cannot bring the readings table up to date");
            return false;
        }
    }
    // Times are brought to one form before the key is built, so two copies of one reading that
    // differ only in how their time is written become equal and are removed as copies.
    const bool done = addLinkColumns(shape) && allowMissingRegisters(shape) &&
                      normalizeFileTimes() && addKey(shape);
    if (done && server_) {
        server_->setStatementDeadline(std::chrono::seconds(10));
        if (!run("SET statement_timeout TO '10s'")) {
            noteFailure("cannot set up the connection");
            return false;
        }
    }
    if (done)
        tell("the readings table is up to date");
    return done;
}

// Adds each missing link column with its own ALTER, as NOT NULL DEFAULT 0 so existing rows read 0.
bool ReadingDatabase::addLinkColumns(const TableShape& shape)
{
    for (const char* column : Columns::link) {
        if (contains(shape.columns, column))
            continue;
        tell("adding the column " + std::string(column));
        if (!run("ALTER TABLE " + Columns::quoted(table) + " ADD COLUMN " +
                 Columns::quoted(column) + " INTEGER NOT NULL DEFAULT 0")) {
            noteFailure("cannot add the column " + std::string(column) + " to the readings table");
            return false;
        }
    }
    return true;
}

// Earlier versions required every register; a link change leaves them NULL.
bool ReadingDatabase::allowMissingRegisters(const TableShape& shape)
{
    // Collects the register columns that are still NOT NULL; when there are none, nothing changes.
    std::vector<std::string> required;
    for (const std::string& column : Columns::registers())
        if (contains(shape.notNullColumns, column))
            required.push_back(column);
    if (required.empty())
        return true;
    tell("letting rows of a link change leave the registers empty");
    if (server_) {
        // One statement frees every column: for registers a and b it reads ALTER TABLE t ALTER
        // COLUMN a DROP NOT NULL, ALTER COLUMN b DROP NOT NULL, with the names quoted.
        std::string alter = "ALTER TABLE " + Columns::quoted(table);
        for (const std::string& column : required)
            alter += std::string(&column == &required.front() ? " " : ", ") + "ALTER COLUMN " +
                     Columns::quoted(column) + " DROP NOT NULL";
        if (run(alter))
            return true;
        noteFailure("cannot let the registers be empty");
        return false;
    }
    // SQLite changes no constraint in place; dropping a NOT NULL from the stored definition
    // is the change its documentation allows through the schema table, since no row on disk
    // depends on it.
    Row row;
    // Reads the stored CREATE TABLE text so it can be edited; when no row is found, the loop below
    // fails on the first column.
    const bool found = file_->query("SELECT sql FROM sqlite_master WHERE type = 'table' AND "
                                    "name = ?1",
                                    {table}) &&
                       file_->getNextResult(&row);
    file_->clearResults();
    std::string definition = row["sql"];
    for (const std::string& column : required) {
        // Earlier versions wrote the name quoted; a table made by hand may not.
        bool freed = false;
        // The quoted name is tried before the bare one. Only the first "name INTEGER NOT NULL"
        // found becomes "name INTEGER", and once freed is set the bare form is skipped.
        for (const std::string& name : {Columns::quoted(column), column}) {
            const std::string constrained = name + " INTEGER NOT NULL";
            const std::size_t at = definition.find(constrained);
            if (freed || at == std::string::npos)
                continue;
            definition.replace(at, constrained.size(), name + " INTEGER");
            freed = true;
        }
        // A missing definition, or a column declared in any other form, is a permanent failure, so
        // prepareTable does not retry.
        if (!found || !freed) {
            failure_ = {true, "the readings table in " + displayName(target_) +
                                  " was not made by this program: its column " + column +
                                  " cannot be let empty"};
            return false;
        }
    }
    // The write lock is held from reading schema_version through the edit to the commit.
    SqlTransaction transaction([this](const std::string& sql) { return run(sql); },
                               "BEGIN IMMEDIATE");
    Row version;
    // schema_version is read inside the transaction and set one higher after the edit, so SQLite
    // connections that hold the old schema reload it.
    const bool read = transaction.begun() && file_->query("PRAGMA schema_version") &&
                      file_->getNextResult(&version);
    file_->clearResults();
    const bool changed =
        read && run("PRAGMA writable_schema = ON") &&
        file_->execute("UPDATE sqlite_master SET sql = ?1 WHERE type = 'table' AND name = ?2",
                       {definition, table}) &&
        run("PRAGMA schema_version = " +
            std::to_string(std::stoll(version["schema_version"]) + 1)) &&
        run("PRAGMA writable_schema = OFF") && transaction.commit();
    if (changed)
        return true;
    noteFailure("cannot let the registers be empty");
    // writable_schema is switched off again after a failure as well.
    run("PRAGMA writable_schema = OFF");
    return false;
}

// Earlier versions kept SQLite times to the millisecond; to the microsecond they compare and
// sort with the new ones, and a reading keeps one key.
bool ReadingDatabase::normalizeFileTimes()
{
    // Only a file keeps times as text, so a server table is left as it is.
    if (!file_)
        return true;
    const std::string time = Columns::quoted("time");
    // A 24-character time, ending in three fraction digits and Z, keeps its first 23 characters
    // and gains 000Z, giving 27 characters. Times already 27 long do not match, so running this
    // again changes nothing.
    if (run("UPDATE " + Columns::quoted(table) + " SET " + time + " = substr(" + time +
            ", 1, 23) || '000Z' WHERE length(" + time + ") = 24"))
        return true;
    noteFailure("cannot bring the readings' times to the microsecond");
    return false;
}

// The unique key is built beside the writers on a server (CONCURRENTLY, which runs outside
// any transaction); a table that holds one reading twice (a batch sent again after an
// unconfirmed commit, in an earlier version) loses the copies first.
bool ReadingDatabase::addKey(const TableShape& shape)
{
    const std::string index = Columns::quoted(Columns::keyIndex);
    const std::string concurrently = server_ ? " CONCURRENTLY" : "";
    // Dropping the index first clears an invalid one that a killed concurrent build left, before
    // it is built again under the same name.
    const auto build = [&] {
        tell("building the readings table's unique key");
        return run("DROP INDEX" + concurrently + " IF EXISTS " + index) &&
               run("CREATE UNIQUE INDEX" + concurrently + " " + index + " ON " +
                   Columns::quoted(table) + " (" + keyList() + ")");
    };
    // A valid key skips the build. If the build fails on duplicates (SQLSTATE 23505 on a server,
    // SQLITE_CONSTRAINT in a file), the copies are removed and the build runs once more; any other
    // failure ends the upgrade.
    if (!shape.keyValid && !build()) {
        const bool copies = server_ ? server_->lastErrorState() == "23505"
                                    : file_->lastErrorCode() == SQLITE_CONSTRAINT;
        if (!copies || !removeCopies() || !build()) {
            noteFailure("cannot give the readings table its key");
            return false;
        }
    }
    // The former index is dropped whether or not the key was built here, and IF EXISTS makes the
    // drop do nothing when it is absent.
    if (run("DROP INDEX" + concurrently + " IF EXISTS " + Columns::quoted(Columns::formerIndex)))
        return true;
    noteFailure("cannot drop the readings table's former index");
    return false;
}

// Deletes all but one row of each key, at most copiesPerStep rows per DELETE, until a step removes
// fewer than that. For example, 25000 copies go in steps of 10000, 10000 and 5000.
bool ReadingDatabase::removeCopies()
{
    tell("removing readings kept twice");
    std::string partition;
    for (const char* column : Columns::key)
        partition += (partition.empty() ? "" : ", ") + Columns::quoted(column);
    const std::string name = Columns::quoted(table);
    // Rows are numbered within each key in ctid or rowid order, and every row numbered above 1 is
    // deleted, so the first row of each key stays.
    const std::string row = server_ ? "ctid" : "rowid";
    const std::string copies = "SELECT " + row + " FROM (SELECT " + row +
                               ", row_number() OVER (PARTITION BY " + partition + " ORDER BY " +
                               row + ") AS n FROM " + name + ") numbered WHERE n > 1 LIMIT " +
                               std::to_string(copiesPerStep);
    // RETURNING 1 yields one row per deleted row, and counting those rows gives the step's count.
    const std::string remove =
        server_ ? "DELETE FROM " + name + " WHERE ctid = ANY(ARRAY(" + copies + ")) RETURNING 1"
                : "DELETE FROM " + name + " WHERE rowid IN (" + copies + ") RETURNING 1";
    unsigned long long removed = 0;
    while (true) {
        long count = 0;
        if (server_) {
            if (!server_->query(remove)) {
                server_->clearResults();
                return false;
            }
            count = server_->rowCount();
            server_->clearResults();
        } else {
            if (!file_->query(remove))
                return false;
            auto fetch = kesto::KSqLite::RowFetch::Row;
            // In a file the returned rows are stepped through one by one; a Failed fetch stops the
            // removal with false.
            while ((fetch = file_->nextRow()) == kesto::KSqLite::RowFetch::Row)
                ++count;
            if (fetch == kesto::KSqLite::RowFetch::Failed)
                return false;
            file_->clearResults();
        }
        removed += static_cast<unsigned long long>(count);
        // A step short of the limit has deleted every copy that remained.
        if (count < copiesPerStep)
            break;
        tell(std::to_string(removed) + " copies removed so far");
    }
    tell(std::to_string(removed) + " readings kept twice removed");
    return true;
}

} // namespace trelvo
