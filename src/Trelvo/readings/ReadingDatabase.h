#pragma once

#include <Trelvo/readings/ReadingFilter.h>
#include <Trelvo/readings/UnitReading.h>
#include <deque>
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
// builders or as a bound parameter.
class ReadingDatabase
{
public:
    static constexpr const char* table = "readings";

    ReadingDatabase();
    ~ReadingDatabase();
    ReadingDatabase(const ReadingDatabase&) = delete;
    ReadingDatabase& operator=(const ReadingDatabase&) = delete;

    // A postgresql:// (or postgres://) URI names a server; anything else is a file path.
    static bool isServerTarget(const std::string& target);
    // The target as it may be shown: a password in a server URI is replaced by "***".
    static std::string displayName(const std::string& target);

    // Opens the target. create: a missing file is made, and the table and its index when they
    // are missing; otherwise both must exist. False with the reason in error.
    bool open(const std::string& target, bool create, std::string& error);
    bool isOpen() const { return connection_ != nullptr; }
    void close();

    // Writes the first count readings in one transaction: all of them or, on failure, none.
    bool write(const std::deque<UnitReading>& readings, std::size_t count);
    // The readings the filter matches, oldest first; empty with the reason in error on failure.
    std::optional<std::vector<UnitReading>> read(const ReadingFilter& filter, std::string& error);

private:
    bool run(const std::string& sql);
    bool createTable();
    // "?N" for SQLite, "$N" for PostgreSQL.
    std::string placeholder(std::size_t number) const;

    std::unique_ptr<kesto::KSqLite> file_;
    std::unique_ptr<kesto::KPsql> server_;
    kesto::KSqlBase* connection_ = nullptr;
};

} // namespace trelvo
