#pragma once

#include <array>
#include <csignal>
#include <kesto/KFileDescriptor.h>

namespace trelvo {

// Turns Ctrl-C, SIGTERM and SIGHUP into a readable descriptor (a self-pipe), so that a loop waiting
// in poll() wakes up and can end cleanly. A second signal ends the program the default way. One
// instance at a time.
class InterruptSignal
{
public:
    InterruptSignal();
    ~InterruptSignal();
    InterruptSignal(const InterruptSignal&) = delete;
    InterruptSignal& operator=(const InterruptSignal&) = delete;

    // Readable once a signal has come.
    int fileDescriptor() const { return readEnd_.get(); }
    bool raised() const;

private:
    static void handle(int signalNumber);

    kesto::KFileDescriptor readEnd_;
    // What SIGINT, SIGTERM and SIGHUP did before.
    std::array<struct sigaction, 3> previousActions_{};
};

} // namespace trelvo
