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

// Loads a result into the table in batches of rows: one thread reads them while the calling
// thread, and on more than two cores further builders, turn them into records, which go into
// the table in reading order. The caller builds so that the records live in its own heap arena:
// a second arena grows a page at a time, each page a system call, and frees slower.
class KParallelBuild
{
public:
    // Appends the records of one batch to out.
    using Builder = std::function<void(const KRowBatch& batch, std::vector<KRecord>& out)>;
    // Fills an empty batch with up to batchRows rows; false once the rows have run out.
    using Filler = std::function<bool(KRowBatch& batch)>;

    KParallelBuild(std::vector<KRecord>& records, Builder builder);
    KParallelBuild(const KParallelBuild&) = delete;
    KParallelBuild& operator=(const KParallelBuild&) = delete;
    ~KParallelBuild();

    // Reads every row with fill() and appends its records to the table. A result of one batch
    // is read and built in this thread alone. Throws what the reader or a builder threw, the
    // rows appended until then staying.
    void load(const Filler& fill);

private:
    void hand(KRowBatch& batch);
    void read(const Filler& fill);
    void build();
    void fail(std::exception_ptr failure);
    void join();

    std::vector<KRecord>& records_;
    const Builder builder_;
    // The caller and the builder threads.
    const std::size_t builderCount_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Batches waiting for a builder, each with its place in the reading order.
    std::deque<std::pair<std::size_t, KRowBatch>> waiting_;
    std::vector<KRowBatch> spares_;
    std::size_t handed_;
    // Batches appended so far: the one of that place is next.
    std::size_t appended_;
    // The reader has handed over its last batch.
    bool closed_;
    std::exception_ptr failure_;
};

} // namespace kesto
