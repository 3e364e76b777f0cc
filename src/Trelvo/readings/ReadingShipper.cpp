/*
 * Runs the writer thread that moves readings from the spool to the database. run() loops:
 * shipBatch() takes the oldest batch, writes it and deletes it from the spool only after the write
 * succeeds; prune() clears old readings; afterBatch() updates Status and picks the pause. State
 * used by both threads sits in Shared under its mutex. The thread holds its own shared_ptr to
 * Shared, and the notice callback holds only a weak_ptr. stop() sets stopping and waits for ended,
 * which run() sets last.
 */
#include <Trelvo/readings/ReadingShipper.h>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

namespace trelvo {

// What the line's thread and the writer's share. The writer holds it too, so that a writer
// left behind at the end never outlives what it uses.
struct ReadingShipper::Shared
{
    std::shared_ptr<ReadingSpool> spool;
    std::unique_ptr<ReadingDatabase> database;
    std::string target;
    Settings settings;
    // The stations and ports whose old readings go when a keeping time is set.
    std::set<std::pair<std::string, std::string>> lines;
    Clock::time_point nextPrune{};

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool ended = false;
    Status status;
    std::vector<std::string> notices;
};

ReadingShipper::ReadingShipper(std::shared_ptr<ReadingSpool> spool,
                               std::unique_ptr<ReadingDatabase> database, std::string target,
                               Settings settings)
    : shared_(std::make_shared<Shared>())
{
    shared_->spool = std::move(spool);
    shared_->database = std::move(database);
    shared_->target = std::move(target);
    shared_->settings = settings;
    shared_->lines.insert(settings.lines.begin(), settings.lines.end());
    // A database still closed at the start counts as a passing failure from now, so status()
    // reports it before the first batch.
    if (!shared_->database->isOpen()) {
        shared_->status.passingFailure = shared_->database->lastFailure().reason;
        shared_->status.failingSince = Clock::now();
    }
    // Weak, so the callback kept by the database, which Shared owns, does not keep Shared alive
    // through a cycle.
    std::weak_ptr<Shared> told = shared_;
    shared_->database->setNotices([told](const std::string& notice) {
        if (const auto shared = told.lock())
            tell(*shared, notice);
    });
    thread_ = std::thread([shared = shared_] { run(shared); });
}

ReadingShipper::~ReadingShipper()
{
    // Join only if the thread has ended. A thread held by the database is detached, and its own
    // shared_ptr keeps Shared alive until it returns.
    if (stop(Clock::now()))
        thread_.join();
    else
        thread_.detach();
}

ReadingShipper::Status ReadingShipper::status() const
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->status;
}

std::vector<std::string> ReadingShipper::takeNotices()
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return std::exchange(shared_->notices, {});
}

void ReadingShipper::tell(Shared& shared, std::string notice)
{
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.notices.push_back(std::move(notice));
}

bool ReadingShipper::stop(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    // The predicate is checked first, so a writer that has already ended gives true even when the
    // deadline has passed. Otherwise the wait ends when run() sets ended, or at the deadline.
    return shared_->changed.wait_until(lock, deadline, [this] { return shared_->ended; });
}

std::optional<std::vector<ReadingSpool::Entry>> ReadingShipper::oldest(Shared& shared,
                                                                       std::string& error)
{
    auto batch = shared.spool->oldest(shared.settings.batchSize, error);
    if (const std::size_t quarantined = shared.spool->takeQuarantined(); quarantined > 0)
        tell(shared, std::to_string(quarantined) + " unreadable readings of the spool " +
                         shared.spool->path() + " were moved to its quarantine table");
    return batch;
}

ReadingShipper::Batch ReadingShipper::shipBatch(Shared& shared)
{
    Batch outcome;
    std::string error;
    const auto batch = oldest(shared, error);
    if (!batch) {
        // A spool that cannot be read is a permanent failure: the writer stops instead of
        // retrying.
        outcome.failure = ReadingDatabase::Failure{true, error};
        return outcome;
    }
    // With nothing to ship, a database that is away is still asked for, so that its state
    // is known.
    if (batch->empty() && shared.database->isOpen())
        return outcome;
    std::vector<UnitReading> readings;
    readings.reserve(batch->size());
    for (const ReadingSpool::Entry& entry : *batch)
        readings.push_back(entry.reading);
    outcome.failure = write(shared, readings);
    if (outcome.failure || readings.empty())
        return outcome;
    // Removes up to the batch's last id. The batch comes in ascending id order, so every row up to
    // that id was in it.
    if (!shared.spool->remove(batch->back().id, error)) {
        outcome.failure = ReadingDatabase::Failure{true, error};
        return outcome;
    }
    for (const UnitReading& reading : readings)
        shared.lines.emplace(reading.station, reading.port);
    outcome.shipped = readings.size();
    return outcome;
}

std::optional<ReadingDatabase::Failure>
ReadingShipper::write(Shared& shared, const std::vector<UnitReading>& readings)
{
    ReadingDatabase& database = *shared.database;
    std::string error;
    if (!(database.isOpen() || database.open(shared.target, true, error)) ||
        (!readings.empty() && !database.write(readings))) {
        ReadingDatabase::Failure failure = database.lastFailure();
        // Only permanent failures get the target's name in front, since they become
        // Status.permanentFailure as a whole sentence.
        if (failure.permanent)
            failure.reason = "cannot keep readings in " +
                             ReadingDatabase::displayName(shared.target) + ": " + failure.reason;
        return failure;
    }
    if (!readings.empty() && database.takeRemade())
        tell(shared, ReadingDatabase::displayName(shared.target) +
                         " was removed or replaced while the logger ran; it was made anew");
    return std::nullopt;
}

void ReadingShipper::prune(Shared& shared)
{
    const std::optional<std::chrono::hours> keep = shared.settings.keep;
    ReadingDatabase& database = *shared.database;
    // Skips pruning when no keeping time is set, before nextPrune, or while disconnected.
    // nextPrune starts at the clock's epoch, so the first connected call prunes at once.
    if (!keep || Clock::now() < shared.nextPrune || !database.isOpen())
        return;
    shared.nextPrune = Clock::now() + shared.settings.pruneInterval;
    const ReadingTime before = TimeStamp::readingNow() - *keep;
    for (const auto& [station, port] : shared.lines)
        if (!database.forget(station, port, before))
            tell(shared, "the readings older than the keeping time could not be deleted (" +
                             database.lastFailure().reason + "); trying again in an hour");
}

void ReadingShipper::run(const std::shared_ptr<Shared>& shared)
{
    Clock::duration retryPause = shared->settings.firstRetry;
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (true) {
        // Read before the batch, so a stop asked for during the batch still gets one more batch
        // before the shipper may end.
        const bool stopping = shared->stopping;
        // Must be released for the work: tell() locks the same mutex, so holding it here would
        // deadlock on the first notice. Releasing it also keeps status() from waiting on a slow
        // write.
        lock.unlock();
        const Batch batch = shipBatch(*shared);
        if (!batch.failure)
            prune(*shared);
        lock.lock();
        const std::optional<Clock::duration> pause =
            afterBatch(*shared, batch, stopping, retryPause);
        if (!pause)
            break;
        // While stopping it never sleeps, so the spool drains batch after batch until an empty
        // batch or a failure ends the loop.
        if (!stopping && *pause > Clock::duration::zero())
            shared->changed.wait_for(lock, *pause, [&shared] { return shared->stopping; });
    }
    shared->ended = true;
    shared->changed.notify_all();
}

std::optional<ReadingShipper::Clock::duration>
ReadingShipper::afterBatch(Shared& shared, const Batch& batch, bool stopping,
                           Clock::duration& retryPause)
{
    Status& status = shared.status;
    if (!batch.failure) {
        status.shipped += batch.shipped;
        status.passingFailure.reset();
        retryPause = shared.settings.firstRetry;
        // When stopping, only an empty batch ends the loop; a batch that shipped readings means
        // more may be waiting.
        if (stopping && batch.shipped == 0)
            return std::nullopt;
        // A backlog drains batch after batch; a spool that was caught up waits a while.
        return batch.shipped == shared.settings.batchSize ? Clock::duration::zero()
                                                          : shared.settings.interval;
    }
    if (batch.failure->permanent) {
        status.permanentFailure = batch.failure->reason;
        return std::nullopt;
    }
    // failingSince marks the first failure of a run of failures, not the latest one.
    if (!status.passingFailure)
        status.failingSince = Clock::now();
    status.passingFailure = batch.failure->reason;
    shared.database->close();
    if (stopping)
        return std::nullopt;
    const Clock::duration pause = retryPause;
    // With the default settings the pauses go 500 ms, 1 s, 2 s and so on, then stay at 30 s.
    retryPause = std::min(retryPause * 2, shared.settings.longestRetry);
    return pause;
}

} // namespace trelvo
