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

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool ended = false;
    Status status;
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
    thread_ = std::thread([shared = shared_] { run(shared); });
}

ReadingShipper::~ReadingShipper()
{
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

bool ReadingShipper::stop(Clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    return shared_->changed.wait_until(lock, deadline, [this] { return shared_->ended; });
}

void ReadingShipper::run(const std::shared_ptr<Shared>& shared)
{
    ReadingDatabase& database = *shared->database;
    Clock::duration retryPause = shared->settings.firstRetry;
    // The stations and ports shipped, whose old readings go when a keeping time is set.
    std::set<std::pair<std::string, std::string>> shippedLines;
    Clock::time_point nextPrune{};
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (true) {
        const bool stopping = shared->stopping;
        lock.unlock();
        const std::vector<ReadingSpool::Entry> batch =
            shared->spool->oldest(shared->settings.batchSize);
        bool shipped = batch.empty();
        if (!batch.empty()) {
            std::vector<UnitReading> readings;
            for (const ReadingSpool::Entry& entry : batch)
                readings.push_back(entry.reading);
            std::string error;
            shipped = (database.isOpen() || database.open(shared->target, true, error)) &&
                      database.write(readings) && shared->spool->remove(batch.back().id);
            for (const UnitReading& reading : readings)
                shippedLines.emplace(reading.station, reading.port);
        }
        const std::optional<std::chrono::hours> keep = shared->settings.keep;
        if (shipped && keep && Clock::now() >= nextPrune && database.isOpen()) {
            nextPrune = Clock::now() + shared->settings.pruneInterval;
            const auto before = std::chrono::system_clock::now() - *keep;
            for (const auto& [station, port] : shippedLines)
                database.forget(station, port, before);
        }
        lock.lock();
        Status& status = shared->status;
        Clock::duration pause = shared->settings.interval;
        if (shipped) {
            status.shipped += batch.size();
            status.passingFailure.reset();
            retryPause = shared->settings.firstRetry;
            // A backlog drains batch after batch; a spool that was caught up waits a while.
            if (batch.size() == shared->settings.batchSize)
                pause = Clock::duration::zero();
            if (stopping && batch.empty())
                break;
        } else {
            const ReadingDatabase::Failure& failure = database.lastFailure();
            if (failure.permanent) {
                status.permanentFailure = failure.reason;
                break;
            }
            if (!status.passingFailure)
                status.failingSince = Clock::now();
            status.passingFailure = failure.reason;
            database.close();
            if (stopping)
                break;
            pause = retryPause;
            retryPause = std::min(retryPause * 2, shared->settings.longestRetry);
        }
        if (!stopping && pause > Clock::duration::zero())
            shared->changed.wait_for(lock, pause, [&shared] { return shared->stopping; });
    }
    shared->ended = true;
    shared->changed.notify_all();
}

} // namespace trelvo
