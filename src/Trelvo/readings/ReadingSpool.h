#pragma once

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/UnitReading.h>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace trelvo {

// The logger's own store of readings on their way to the database: an SQLite file that only
// this logger holds (exclusive lock, WAL, synchronous=NORMAL), so that a reading is on disk
// before it is shown. A killed process loses nothing in it; a power cut at most the last
// second. Safe to use from the line's thread and the writer's at once.
class ReadingSpool
{
public:
    struct Entry
    {
        long long id = 0;
        UnitReading reading;
    };

    ReadingSpool() = default;
    ~ReadingSpool();
    ReadingSpool(const ReadingSpool&) = delete;
    ReadingSpool& operator=(const ReadingSpool&) = delete;

    // Where a logger for this target, station and ports keeps its spool: in the data folder,
    // or in the user's state folder when the data folder cannot be written. A second run with
    // the same three finds what the first left.
    static std::string pathFor(const std::string& target, const std::string& station,
                               const std::vector<std::string>& ports);

    // Opens or creates the file and takes it for this process. False with the reason.
    bool open(const std::string& path, std::string& error);
    const std::string& path() const { return path_; }

    // Keeps a reading; true once it is committed. False with the reason (a full disk).
    bool add(const UnitReading& reading, std::string& error);
    // The oldest readings kept, at most count, oldest first.
    std::vector<Entry> oldest(std::size_t count);
    // Forgets the readings up to id, once the database has them.
    bool remove(long long upToId);
    std::size_t count();

private:
    mutable std::mutex mutex_;
    kesto::KSqLite database_;
    std::string path_;
};

} // namespace trelvo
