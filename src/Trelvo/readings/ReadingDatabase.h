#pragma once

#include <Trelvo/readings/ReadingFilter.h>
#include <Trelvo/readings/ReadingSelection.h>
#include <Trelvo/readings/ReadingSlice.h>
#include <Trelvo/readings/UnitReading.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kesto {
class KPsql;
class KSqLite;
class KSqlBase;
} // namespace kesto

namespace trelvo {

// The table of kept readings in an SQLite file or on a PostgreSQL server, through the
// database library's own connections. Every value reaches SQL through the connection's
// builders or as a bound parameter. A reading is kept once: its station, port, unit and time
// are a unique key, and writing it again changes nothing.
class ReadingDatabase
{
public:
    static constexpr const char* table = "readings";

    // Why the last open or write failed. A permanent failure (a read-only file, a full disk, a
    // table of another shape, a value the server refuses) does not pass by being tried again;
    // any other (a lock held, a server restarting) may.
    struct Failure
    {
        bool permanent = false;
        std::string reason;
    };

    ReadingDatabase();
    ~ReadingDatabase();
    ReadingDatabase(const ReadingDatabase&) = delete;
    ReadingDatabase& operator=(const ReadingDatabase&) = delete;

    // A postgresql:// (or postgres://) URI or libpq's "host=... dbname=..." form names a
    // server (kesto::KPsql::namesServer); anything else is a file path.
    static bool isServerTarget(const std::string& target);
    // The target as it may be shown: a server target as libpq reads it, with its password as
    // "***" (kesto::KPsql::maskedConnectionString), a file path as it is.
    static std::string displayName(const std::string& target);

    // Tells how a long upgrade of an earlier version's table goes, a step at a time.
    using Progress = std::function<void(const std::string&)>;
    // Hands on what the server says besides results (a warning that it shuts down).
    using Notices = std::function<void(const std::string&)>;

    // Opens the target. create (a logger): a missing file is made, and the table and its key
    // when they are missing; a table of an earlier version is brought up to date in steps that
    // each commit (see upgrade()); a table of the right shape gets no DDL at all, so a role
    // that may only insert and select can log. Otherwise (a reader) the file is opened for
    // reading only, nothing is ever made or changed, and the table must have every column.
    // False with the reason in error and lastFailure().
    bool open(const std::string& target, bool create, std::string& error);
    void setProgress(Progress progress) { progress_ = std::move(progress); }
    void setNotices(Notices notices) { notices_ = std::move(notices); }
    bool isOpen() const { return connection_ != nullptr; }
    void close();

    // Writes the readings in one transaction: all of them or, on failure, none. Readings
    // already kept are passed over, so a batch whose commit went unconfirmed may come again.
    // A file that was removed or replaced since it was opened is made anew first (told by
    // takeRemade()), so that nothing is written into a file nobody can reach.
    bool write(const std::vector<UnitReading>& readings);
    // True once after write() had to make the file anew.
    bool takeRemade() { return std::exchange(remade_, false); }
    const Failure& lastFailure() const { return failure_; }
    // Deletes the readings of a station's port older than before; false when it failed.
    bool forget(const std::string& station, const std::string& port, ReadingTime before);
    // Hands the readings the filter matches to visit, oldest first, each as it is fetched, so
    // that no result is ever held whole; visit returns false to stop the read there. The
    // reading lives for the call only. False with the reason in error when the read failed.
    bool read(const ReadingFilter& filter, const std::function<bool(const UnitReading&)>& visit,
              std::string& error);
    // The readings the filter matches, oldest first; empty with the reason in error on failure.
    std::optional<std::vector<UnitReading>> read(const ReadingFilter& filter, std::string& error);

    // A viewer's reads, each answered through the key's index without reading the whole
    // table. All are false with the reason in error when they failed.
    //
    // Every station's port with its units, in order. Each unit takes one step along the index,
    // so a log of millions of rows answers as fast as one of a few.
    bool units(std::vector<ReadingSelection>& found, std::string& error);
    // The times of the oldest and the newest reading of the selected units; none when they
    // have no reading.
    bool timeSpan(const ReadingSelection& selection,
                  std::optional<std::pair<ReadingTime, ReadingTime>>& span, std::string& error);
    // The readings with registers of the selected units from since until before until, in
    // slices of the given width counted from since, reduced by the database: a slice's lowest
    // and highest value of each register and its last reading. Handed to visit by unit, then
    // in time order.
    bool summarize(const ReadingSelection& selection, ReadingTime since, ReadingTime until,
                   std::chrono::milliseconds width,
                   const std::function<void(const ReadingSlice&)>& visit, std::string& error);
    // The statement summarize() runs, with its bound values added to parameters: for a
    // benchmark to run the same through the database's own client.
    std::string summaryStatement(const ReadingSelection& selection, ReadingTime since,
                                 ReadingTime until, std::chrono::milliseconds width,
                                 std::vector<std::string>& parameters) const;
    // Of each selected unit, the last reading with registers before before and the first one
    // at or after from (when there are), handed to visit by unit, then in time order.
    bool neighbours(const ReadingSelection& selection, ReadingTime before, ReadingTime from,
                    const std::function<void(const UnitReading&)>& visit, std::string& error);
    // A number that changes when another connection has changed an SQLite file since the last
    // call; none on a server, where only the rows themselves tell.
    std::optional<long long> fileVersion();

private:
    // The text of each field of a row, by column index, for the viewer's reads.
    using Fields = std::function<std::string_view(int)>;
    // What the table holds now: its columns (with whether each may be NULL) and its key.
    struct TableShape
    {
        bool exists = false;
        std::vector<std::string> columns;
        std::vector<std::string> notNullColumns;
        bool keyValid = false;
        bool formerIndex = false;
    };

    bool openFile(const std::string& target, bool create);
    bool openServer(const std::string& target);
    bool run(const std::string& sql);
    bool runWithParameters(const std::string& sql, const std::vector<std::string>& parameters);
    // Makes the table when missing, or brings an earlier version's up to date; tried again
    // once when another logger made it at the same moment.
    bool prepareTable();
    bool prepareTableOnce();
    // The reader's check: every column it reads is there.
    bool checkReadable();
    TableShape shape();
    bool createTable();
    // Brings an earlier version's table up to date in steps that each commit, so that a kill
    // loses at most the step under way and the next start goes on from there.
    bool upgrade(const TableShape& shape);
    bool addLinkColumns(const TableShape& shape);
    bool allowMissingRegisters(const TableShape& shape);
    bool normalizeFileTimes();
    bool addKey(const TableShape& shape);
    bool removeCopies();
    void tell(const std::string& step) const;
    // The file's identity when it was opened: a file removed or replaced meanwhile differs.
    bool fileReplaced() const;
    // Notes why the last statement failed, and whether trying again could help.
    void noteFailure(const std::string& doing);
    // "?N" for SQLite, "$N" for PostgreSQL.
    std::string placeholder(std::size_t number) const;
    // Adds value to the parameters and gives its placeholder.
    std::string bind(std::vector<std::string>& parameters, std::string value) const;
    // SQLite: the rows from first to end as VALUES with plain placeholders, their values added
    // to values.
    std::string insertRows(const std::vector<UnitReading>& readings, std::size_t first,
                           std::size_t end, std::vector<std::string>& values) const;
    // PostgreSQL: each written column's values as one array literal.
    static std::vector<std::string> arrays(const std::vector<UnitReading>& readings);
    // The statement that reads the readings the filter matches, with its bound values.
    std::string readStatement(const ReadingFilter& filter,
                              std::vector<std::string>& parameters) const;
    // The rows of the read from the file, or the server, as readings for visit; false when the
    // statement failed, at its start or on the way.
    bool readFile(const std::string& sql, const std::vector<std::string>& parameters,
                  const std::function<bool(const UnitReading&)>& visit);
    bool readServer(const std::string& sql, const std::vector<std::string>& parameters,
                    const std::function<bool(const UnitReading&)>& visit);
    // Runs a query of a few rows and hands each row's fields to visit; false with the reason
    // in error when it failed.
    bool select(const std::string& sql, const std::vector<std::string>& parameters,
                const std::function<void(const Fields&)>& visit, std::string& error);
    // The join that finds, as r, the reading of the given key for each row of what goes before.
    std::string byKey(const std::string& station, const std::string& port, const std::string& unit,
                      const std::string& time) const;
    // The time as the reads hand it out: text in ISO 8601 UTC, which a server makes of its own
    // type.
    std::string timeText(const std::string& expression) const;

    std::unique_ptr<kesto::KSqLite> file_;
    std::unique_ptr<kesto::KPsql> server_;
    kesto::KSqlBase* connection_ = nullptr;
    std::string target_;
    Failure failure_;
    Progress progress_;
    Notices notices_;
    std::optional<std::pair<unsigned long long, unsigned long long>> fileIdentity_;
    bool remade_ = false;
    // The table keeps the units' link state (a table of an earlier version read as it is
    // does not).
    bool linkColumns_ = false;
};

} // namespace trelvo
