#pragma once

#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
        // Readings a transaction: a backlog after an outage drains at the database's speed,
        // a commit (and its sync to disk) for thousands of them.
        std::size_t batchSize = 5000;
        Clock::duration interval = std::chrono::seconds(1);
        Clock::duration firstRetry = std::chrono::milliseconds(500);
        Clock::duration longestRetry = std::chrono::seconds(30);
        // Readings older than this are deleted from the database, for the stations and ports
        // shipped, about once an hour; none when unset.
        std::optional<std::chrono::hours> keep;
        Clock::duration pruneInterval = std::chrono::hours(1);
        // The stations and ports of this run, pruned from the start even before they ship.
        std::vector<std::pair<std::string, std::string>> lines;
    };

    // How the shipping goes.
    struct Status
    {
        unsigned long long shipped = 0;
        // A failure that trying again does not mend, as a whole sentence; the writer has
        // stopped.
        std::optional<std::string> permanentFailure;
        // The failure being tried again, and since when the database has been failing.
        std::optional<std::string> passingFailure;
        Clock::time_point failingSince{};
    };

    // database: open on target, or closed after a failure that passes (the server is away at
    // the start), handed to the writer's thread, which opens it when it can.
    ReadingShipper(std::shared_ptr<ReadingSpool> spool, std::unique_ptr<ReadingDatabase> database,
                   std::string target, Settings settings);
    ~ReadingShipper();
    ReadingShipper(const ReadingShipper&) = delete;
    ReadingShipper& operator=(const ReadingShipper&) = delete;

    Status status() const;
    // What the writer noticed since the last call, for the operator: a file made anew, rows
    // moved aside, old readings that could not be pruned, what the server said.
    std::vector<std::string> takeNotices();
    // Ships what it can until the spool is empty, a failure, or the deadline; true when the
    // writer has ended by then. A writer still held by the database is left behind, with
    // what it could not ship still in the spool.
    bool stop(Clock::time_point deadline);

private:
    struct Shared;
    static void run(const std::shared_ptr<Shared>& shared);
    // One batch of the spool, as far as it went: the readings shipped, or why none were.
    struct Batch
    {
        std::size_t shipped = 0;
        std::optional<ReadingDatabase::Failure> failure;
    };
    static Batch shipBatch(Shared& shared);
    // The next batch of the spool, telling readings it moved aside as unreadable.
    static std::optional<std::vector<ReadingSpool::Entry>> oldest(Shared& shared,
                                                                  std::string& error);
    // Opens the database if need be and writes the readings; the failure, if any.
    static std::optional<ReadingDatabase::Failure> write(Shared& shared,
                                                         const std::vector<UnitReading>& readings);
    // Under the lock, after a batch: the status told, and the pause before the next batch;
    // nothing when the shipper ends. retryPause grows while the database fails.
    static std::optional<Clock::duration> afterBatch(Shared& shared, const Batch& batch,
                                                     bool stopping, Clock::duration& retryPause);
    static void tell(Shared& shared, std::string notice);
    static void prune(Shared& shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace trelvo
