#pragma once

#include <Trelvo/readings/ReadingFilter.h>
#include <Trelvo/readings/UnitReading.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

    // Opens the target. create: a missing file is made, and the table and its key when they
    // are missing; a table of an earlier version gets the new columns and key, keeping its
    // rows. Otherwise the table must exist. False with the reason in error.
    bool open(const std::string& target, bool create, std::string& error);
    bool isOpen() const { return connection_ != nullptr; }
    void close();

    // Writes the readings in one transaction: all of them or, on failure, none. Readings
    // already kept are passed over, so a batch whose commit went unconfirmed may come again.
    bool write(const std::vector<UnitReading>& readings);
    const Failure& lastFailure() const { return failure_; }
    // Deletes the readings of a station's port older than before; false when it failed.
    bool forget(const std::string& station, const std::string& port,
                std::chrono::system_clock::time_point before);
    // Hands the readings the filter matches to visit, oldest first, each as it is fetched, so
    // that no result is ever held whole; visit returns false to stop the read there. The
    // reading lives for the call only. False with the reason in error when the read failed.
    bool read(const ReadingFilter& filter, const std::function<bool(const UnitReading&)>& visit,
              std::string& error);
    // The readings the filter matches, oldest first; empty with the reason in error on failure.
    std::optional<std::vector<UnitReading>> read(const ReadingFilter& filter, std::string& error);

private:
    bool run(const std::string& sql);
    bool runWithParameters(const std::string& sql, const std::vector<std::string>& parameters);
    // Makes or brings up to date the table, in one transaction; tried again once when another
    // logger made it at the same moment.
    bool prepareTable(bool create);
    bool prepareTableOnce();
    std::vector<std::string> columnNames();
    bool keyExists();
    bool addKey();
    // Notes why the last statement failed, and whether trying again could help.
    void noteFailure(const std::string& doing);
    // "?N" for SQLite, "$N" for PostgreSQL.
    std::string placeholder(std::size_t number) const;
    // The statement that reads the readings the filter matches, with its bound values.
    std::string readStatement(const ReadingFilter& filter,
                              std::vector<std::string>& parameters) const;
    // The rows of the read from the file, or the server, as readings for visit; false when the
    // statement failed, at its start or on the way.
    bool readFile(const std::string& sql, const std::vector<std::string>& parameters,
                  const std::function<bool(const UnitReading&)>& visit);
    bool readServer(const std::string& sql, const std::vector<std::string>& parameters,
                    const std::function<bool(const UnitReading&)>& visit);

    std::unique_ptr<kesto::KSqLite> file_;
    std::unique_ptr<kesto::KPsql> server_;
    kesto::KSqlBase* connection_ = nullptr;
    std::string target_;
    Failure failure_;
};

} // namespace trelvo
