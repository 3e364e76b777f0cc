/*
 * record() appends frames to a bounded queue under the mutex and wakes writeFrames. writeFrames
 * swaps the whole queue out, writes it with the lock released, and flushes. Frames are kept only
 * after start() has launched the thread and before any write fails. finish() sets ending_, waits
 * for the queue to drain, joins, and closes the file.
 */
#include <Trelvo/traffic/PcapRecorder.h>

namespace trelvo {

PcapRecorder::PcapRecorder(std::size_t queueLength) : queueLength_(queueLength)
{}

PcapRecorder::~PcapRecorder()
{
    // Joining here keeps a still-joinable std::thread from being destroyed, which would terminate
    // the program.
    finish();
}

bool PcapRecorder::open(const std::string& path)
{
    return writer_.open(path);
}

bool PcapRecorder::start(const std::vector<std::string>& portNames)
{
    if (!writer_.begin(portNames)) {
        failed_ = true;
        return false;
    }
    thread_ = std::thread([this] { writeFrames(); });
    return true;
}

void PcapRecorder::record(const TracedFrame& frame)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Frames recorded before start or after a failure are dropped without counting; lost_
        // counts only drops caused by a full queue.
        if (!thread_.joinable() || failed_)
            return;
        if (queue_.size() >= queueLength_) {
            ++lost_;
            return;
        }
        queue_.push_back(frame);
    }
    wake_.notify_one();
}

void PcapRecorder::writeFrames()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        // ending_ ends the loop only once the queue is empty, so frames queued before finish are
        // still written.
        if (queue_.empty())
            break;
        std::deque<TracedFrame> batch;
        batch.swap(queue_);
        // The disk is written without the lock, so record never waits for it.
        lock.unlock();
        bool written = true;
        for (const TracedFrame& frame : batch) {
            const auto direction = frame.direction == FrameDirection::Request
                                       ? PcapngWriter::Direction::Outbound
                                       : PcapngWriter::Direction::Inbound;
            // After the first failed add, the rest of the batch is skipped.
            written = written && writer_.add(frame.line, frame.wallClock, direction, frame.text,
                                             frame.detail());
        }
        written = written && writer_.flush();
        lock.lock();
        if (!written) {
            failed_ = true;
            break;
        }
    }
}

bool PcapRecorder::finish()
{
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ending_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    // The file is closed even when the writer never started. failed_ is read under the lock
    // because record reads it too.
    const bool closed = writer_.close();
    const std::lock_guard<std::mutex> lock(mutex_);
    failed_ = failed_ || !closed;
    return !failed_;
}

std::size_t PcapRecorder::lostFrames() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

std::string PcapRecorder::error() const
{
    return writer_.error();
}

} // namespace trelvo
