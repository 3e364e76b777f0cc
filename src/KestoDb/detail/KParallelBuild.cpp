#include <KestoDb/detail/KParallelBuild.h>
#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace kesto {

namespace {

// Enough to keep every builder busy while the reader waits for the next rows.
constexpr std::size_t batchesPerBuilder = 2;

} // namespace

KParallelBuild::KParallelBuild(std::vector<KRecord>& records, Builder builder)
    : records_(records), builder_(std::move(builder)),
      builderCount_(std::max(2U, std::thread::hardware_concurrency()) - 1U), handed_(0),
      appended_(0), closed_(false)
{}

// Threads run on here only when starting one of them failed; they are stopped and joined.
KParallelBuild::~KParallelBuild()
{
    fail(std::make_exception_ptr(std::runtime_error("the load was given up")));
    join();
}

void KParallelBuild::load(const Filler& fill)
{
    KRowBatch batch;
    if (!fill(batch)) {
        builder_(batch, records_);
        return;
    }
    hand(batch);
    threads_.emplace_back(&KParallelBuild::read, this, std::cref(fill));
    while (threads_.size() < builderCount_) {
        threads_.emplace_back(&KParallelBuild::build, this);
    }
    build();
    join();
    if (failure_) {
        std::rethrow_exception(failure_);
    }
}

// Takes the batch over and leaves an empty one, with the storage of one already built, in its
// place; waits while the builders are a few batches behind.
void KParallelBuild::hand(KRowBatch& batch)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [this] { return waiting_.size() < batchesPerBuilder * builderCount_ || failure_; });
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

void KParallelBuild::read(const Filler& fill)
{
    try {
        KRowBatch batch;
        bool more = true;
        while (more) {
            more = fill(batch);
            hand(batch);
        }
    } catch (...) {
        fail(std::current_exception());
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

// Each builder takes the oldest waiting batch. When its place is next it builds straight into
// the table; otherwise it builds aside and waits for its turn to append.
void KParallelBuild::build()
{
    std::vector<KRecord> aside;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !waiting_.empty() || closed_ || failure_; });
        if (waiting_.empty() || failure_) {
            return;
        }
        // Not a structured binding: C++17 does not let the lambda below capture one.
        auto entry = std::move(waiting_.front());
        const auto place = entry.first;
        auto& batch = entry.second;
        waiting_.pop_front();
        changed_.notify_all();
        const bool next = appended_ == place;
        lock.unlock();
        try {
            builder_(batch, next ? records_ : aside);
            batch.clear();
            lock.lock();
            spares_.push_back(std::move(batch));
            if (!next) {
                changed_.wait(lock, [&] { return appended_ == place || failure_; });
                if (failure_) {
                    return;
                }
                lock.unlock();
                records_.insert(records_.end(), std::make_move_iterator(aside.begin()),
                                std::make_move_iterator(aside.end()));
                aside.clear();
                lock.lock();
            }
        } catch (...) {
            if (lock.owns_lock()) {
                lock.unlock();
            }
            fail(std::current_exception());
            return;
        }
        ++appended_;
        changed_.notify_all();
    }
}

void KParallelBuild::fail(std::exception_ptr failure)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_) {
        failure_ = std::move(failure);
    }
    changed_.notify_all();
}

void KParallelBuild::join()
{
    for (auto& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

} // namespace kesto
