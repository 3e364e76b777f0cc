#include <KestoDb/detail/KParallelBuild.h>
#include <algorithm>
#include <iterator>

namespace kesto {

namespace {

// Enough to keep every builder busy while the reader waits for the network.
constexpr std::size_t batchesPerBuilder = 2;

} // namespace

KParallelBuild::KParallelBuild(std::vector<KRecord>& records, Builder builder)
    : records_(records), builder_(std::move(builder)),
      // One core reads; on a single core one builder still overlaps the network's waits.
      threadCount_(std::max(2U, std::thread::hardware_concurrency()) - 1U), handed_(0),
      appended_(0), closed_(false), abandoned_(false)
{}

KParallelBuild::~KParallelBuild()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        abandoned_ = true;
    }
    stop();
}

void KParallelBuild::hand(KRowBatch& batch)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty()) {
        while (threads_.size() < threadCount_) {
            threads_.emplace_back(&KParallelBuild::build, this);
        }
    }
    changed_.wait(
        lock, [this] { return waiting_.size() < batchesPerBuilder * threads_.size() || failure_; });
    if (failure_) {
        std::rethrow_exception(failure_);
    }
    waiting_.emplace_back(handed_++, std::move(batch));
    batch = KRowBatch();
    if (!spares_.empty()) {
        std::swap(batch, spares_.back());
        spares_.pop_back();
    }
    changed_.notify_all();
}

void KParallelBuild::finish(KRowBatch& last)
{
    if (threads_.empty()) {
        std::vector<KRecord> built;
        builder_(last, built);
        append(built);
        return;
    }
    if (last.size() > 0) {
        hand(last);
    }
    {
        std::unique_lock<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return appended_ == handed_ || failure_; });
    }
    stop();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

// Each builder takes the oldest waiting batch, builds it on its own and then waits for its turn
// to append, so the table grows in reading order while the building overlaps.
void KParallelBuild::build()
{
    std::vector<KRecord> built;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || closed_ || abandoned_; });
        if (waiting_.empty() || abandoned_ || failure_) {
            return;
        }
        auto [place, batch] = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
        lock.unlock();
        try {
            builder_(batch, built);
            batch.clear();
            lock.lock();
            spares_.push_back(std::move(batch));
            changed_.wait(lock, [&] { return appended_ == place || failure_ || abandoned_; });
            if (appended_ != place) {
                return;
            }
            lock.unlock();
            append(built);
            lock.lock();
        } catch (...) {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        ++appended_;
        changed_.notify_all();
    }
}

void KParallelBuild::append(std::vector<KRecord>& built)
{
    records_.insert(records_.end(), std::make_move_iterator(built.begin()),
                    std::make_move_iterator(built.end()));
    built.clear();
}

void KParallelBuild::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    for (auto& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

} // namespace kesto
