#pragma once

#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace trelvo {

// The writer beside the line: a thread of its own that ships the spool's readings to the
// database in batches, about once a second, and removes them from the spool only once the
// database has committed them. The line never waits for it: a database that is slow, locked
// or away holds this thread only.
class ReadingShipper
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        std::size_t batchSize = 500;
        Clock::duration interval = std::chrono::seconds(1);
        Clock::duration firstRetry = std::chrono::milliseconds(500);
        Clock::duration longestRetry = std::chrono::seconds(30);
        // Readings older than this are deleted from the database, for the stations and ports
        // shipped, about once an hour; none when unset.
        std::optional<std::chrono::hours> keep;
        Clock::duration pruneInterval = std::chrono::hours(1);
    };

    // How the shipping goes.
    struct Status
    {
        unsigned long long shipped = 0;
        // A failure that trying again does not mend; the writer has stopped.
        std::optional<std::string> permanentFailure;
        // The failure being tried again, and since when the database has been failing.
        std::optional<std::string> passingFailure;
        Clock::time_point failingSince{};
    };

    // database: already open on target, handed to the writer's thread.
    ReadingShipper(std::shared_ptr<ReadingSpool> spool, std::unique_ptr<ReadingDatabase> database,
                   std::string target, Settings settings);
    ~ReadingShipper();
    ReadingShipper(const ReadingShipper&) = delete;
    ReadingShipper& operator=(const ReadingShipper&) = delete;

    Status status() const;
    // Ships what it can until the spool is empty, a failure, or the deadline; true when the
    // writer has ended by then. A writer still held by the database is left behind, with
    // what it could not ship still in the spool.
    bool stop(Clock::time_point deadline);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace trelvo
