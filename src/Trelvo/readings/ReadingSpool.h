#pragma once

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/UnitReading.h>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trelvo {

// The logger's own store of readings on their way to the database: an SQLite file that only
// this logger holds (exclusive lock, WAL, synchronous=FULL), so that a reading is on disk
// before it is shown: neither a killed process nor a power cut loses one. Safe to use from the
// line's thread and the writer's at once. A failed read is never taken for an empty spool: it
// is told, and a row that cannot be read is moved aside to the quarantine table.
class ReadingSpool
{
public:
    struct Entry
    {
        long long id = 0;
        UnitReading reading;
    };

    // Where a logger keeps its spool, and why not in the data folder when it cannot.
    struct Place
    {
        std::string path;
        std::optional<std::string> fallbackReason;
    };

    // A spool of an earlier run for the same target and station, whatever its ports.
    struct Leftover
    {
        std::string path;
        std::size_t readings = 0;
        // Why its readings cannot be taken over (a folder this user cannot change); they
        // were taken over when empty.
        std::optional<std::string> refusal;
    };

    ReadingSpool() = default;
    ~ReadingSpool();
    ReadingSpool(const ReadingSpool&) = delete;
    ReadingSpool& operator=(const ReadingSpool&) = delete;

    // Where a logger for this target, station and ports keeps its spool: in the data folder,
    // or in the user's state folder when the data folder cannot be written. A second run with
    // the same three finds what the first left.
    static Place placeFor(const std::string& target, const std::string& station,
                          const std::vector<std::string>& ports);

    // Opens or creates the file, checks it and takes it for this process; it belongs to the
    // target and station. False with the reason; a damaged file is left as it is.
    bool open(const std::string& path, const std::string& target, const std::string& station,
              std::string& error);
    const std::string& path() const { return path_; }

    // Moves the readings of the other spools of this target and station (those of runs with
    // other ports, and those an older version named otherwise) into this one. What cannot be
    // moved is told, never lost.
    std::vector<Leftover> takeOverLeftovers(const std::string& target, const std::string& station);

    // Keeps a reading; true once it is committed. False with the reason (a full disk).
    bool add(const UnitReading& reading, std::string& error);
    // The oldest readings kept, at most count, oldest first; none with the reason when the
    // spool cannot be read. A row that cannot be read goes to the quarantine table.
    std::optional<std::vector<Entry>> oldest(std::size_t count, std::string& error);
    // Forgets the readings up to id, once the database has them; false with the reason.
    bool remove(long long upToId, std::string& error);
    // Readings waiting; none when the spool cannot be read.
    std::optional<std::size_t> count();
    // Rows moved to the quarantine table since the last call.
    std::size_t takeQuarantined();

private:
    // The verdict of SQLite's quick check, "ok" for a sound file; nothing when it could not
    // run.
    std::optional<std::string> check();
    bool makeTables(const std::string& target, const std::string& station);
    // The oldest readings, and the ids of rows that cannot be read; false when the spool
    // cannot be read.
    bool readOldest(std::size_t count, std::vector<Entry>& entries,
                    std::vector<long long>& unreadable);
    // The row the statement stands on; false when it is not what the logger writes.
    bool readEntry(Entry& entry);
    // The left-over spool at path when it holds this logger's readings.
    static std::optional<Leftover> leftoverAt(const std::string& path, const std::string& target,
                                              const std::string& station);
    // Moves a left-over spool's readings into this one and removes its file, or says why not.
    void takeOver(Leftover& leftover);
    bool quarantine(long long id, const std::string& why);
    std::string failure(const std::string& doing) const;

    mutable std::mutex mutex_;
    kesto::KSqLite database_;
    std::string path_;
    std::size_t quarantined_ = 0;
};

} // namespace trelvo
