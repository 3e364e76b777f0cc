#pragma once

#include <Trelvo/traffic/PcapngWriter.h>
#include <Trelvo/traffic/TracedFrame.h>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trelvo {

// Writes frames into a pcapng file on a thread of its own, so that the line never waits for the
// disk: frames queue up to a bound, and frames that find the queue full are counted, not kept.
// The file is flushed whenever the queue runs dry, so it can be read while the run goes on.
// A frame with more to tell than its bytes (a refusal, a retry, a split) carries that as its
// packet comment.
class PcapRecorder
{
public:
    static constexpr std::size_t defaultQueueLength = 8192;

    explicit PcapRecorder(std::size_t queueLength = defaultQueueLength);
    ~PcapRecorder();
    PcapRecorder(const PcapRecorder&) = delete;
    PcapRecorder& operator=(const PcapRecorder&) = delete;

    // Creates the file; false, with the reason in error(), when it cannot be written.
    bool open(const std::string& path);
    // Writes the header with one interface per port and starts the writer.
    bool start(const std::vector<std::string>& portNames);
    // Never waits for the writer.
    void record(const TracedFrame& frame);
    // Writes what is queued and closes the file; false when a write failed.
    bool finish();

    std::size_t lostFrames() const;
    std::string error() const;

private:
    void writeFrames();

    const std::size_t queueLength_;
    PcapngWriter writer_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<TracedFrame> queue_;
    std::size_t lost_ = 0;
    bool ending_ = false;
    bool failed_ = false;
    std::thread thread_;
};

} // namespace trelvo
