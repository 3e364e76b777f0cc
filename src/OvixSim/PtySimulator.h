#pragma once

#include <OvixSim/DeviceModel.h>
#include <atomic>
#include <chrono>
#include <deque>
#include <kesto/KFileDescriptor.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovixsim {

// A receiver line on a real pseudo-terminal: clients open devicePath() as their serial port
// and the model answers their requests. The simulator keeps its own descriptor of the device
// open, so the line never hangs up between clients.
// Either pump() it from the client's thread (deterministic, for tests) or start() a serving
// thread; not both at once.
class PtySimulator
{
public:
    explicit PtySimulator(DeviceModel& model);
    ~PtySimulator();
    PtySimulator(const PtySimulator&) = delete;
    PtySimulator& operator=(const PtySimulator&) = delete;

    // The device to open as a port; empty if no pseudo-terminal could be made.
    std::string devicePath() const;
    // Paces answers like a 19200-baud line after a short unit turnaround. Applies to the
    // serving thread; pump() answers at once.
    void setPacing(bool on);

    // Answers every complete request waiting now. The second half of a split answer goes out
    // at the next pump().
    void pump();
    void start();
    void stop();
    // The device disappears: the serving stops and the pseudo-terminal is closed.
    void vanish();
    // Puts raw bytes on the line now, as if a unit had sent them.
    void inject(const std::string& bytes);

    // Every request text seen so far, in order.
    std::vector<std::string> requests() const;

private:
    using Clock = std::chrono::steady_clock;

    struct Chunk
    {
        std::string bytes;
        Clock::time_point due;
        bool splitRemainder = false;
    };

    void readRequests(Clock::time_point now);
    void answer(const std::string& request, Clock::time_point now);
    void write(const std::string& bytes);
    void serve();
    void closeDevice();

    DeviceModel& model_;
    kesto::KFileDescriptor master_;
    kesto::KFileDescriptor slave_;
    std::string devicePath_;
    std::atomic<bool> pacing_{false};
    std::string inbox_;
    std::deque<Chunk> outbox_;
    Clock::time_point lineFreeAt_{};
    mutable std::mutex requestsMutex_;
    std::vector<std::string> requests_;
    std::thread server_;
    std::atomic<bool> stopping_{false};
    kesto::KFileDescriptor wakeRead_;
    kesto::KFileDescriptor wakeWrite_;
};

} // namespace ovixsim
