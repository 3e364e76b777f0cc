#pragma once

#include <KestoDb/KRecord.h>
#include <KestoDb/detail/KRowBatch.h>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kesto {

// Builds records from batches of rows on every core but the one of the thread that reads them,
// and appends them to the table in the order the batches were read. Threads start with the
// first full batch, so a small result is built where it was read.
class KParallelBuild
{
public:
    // Appends the records of one batch to out.
    using Builder = std::function<void(const KRowBatch& batch, std::vector<KRecord>& out)>;

    KParallelBuild(std::vector<KRecord>& records, Builder builder);
    KParallelBuild(const KParallelBuild&) = delete;
    KParallelBuild& operator=(const KParallelBuild&) = delete;
    // Batches not yet built are dropped; the rows already appended stay.
    ~KParallelBuild();

    // Takes the batch over and leaves an empty one in its place, with the storage of one that is
    // built. Waits while the builders are a few batches behind; throws what a builder threw.
    void hand(KRowBatch& batch);
    // Builds the last batch and returns once every row is in the table; throws what a builder
    // threw.
    void finish(KRowBatch& last);

private:
    void build();
    void append(std::vector<KRecord>& built);
    void stop();

    std::vector<KRecord>& records_;
    const Builder builder_;
    const std::size_t threadCount_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Batches waiting for a builder, each with its place in the reading order.
    std::deque<std::pair<std::size_t, KRowBatch>> waiting_;
    std::vector<KRowBatch> spares_;
    std::size_t handed_;
    // Batches appended so far: the one of that place is next.
    std::size_t appended_;
    bool closed_;
    bool abandoned_;
    std::exception_ptr failure_;
};

} // namespace kesto
