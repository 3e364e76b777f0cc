#include <TrelvoCli/EngineLoop.h>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>

namespace trelvocli {

namespace {

// The engine uses a delivery only when it holds a whole answer.
constexpr int answerLength = static_cast<int>(frameTextLength);
// How long the rest of an answer may keep the line quiet before the part that came is handed
// over (and dropped by the engine). USB adapters hold bytes back for up to their latency
// timer, 16 ms by default on the common FTDI chips.
constexpr auto quietGap = std::chrono::milliseconds(20);

int bytesAvailable(int fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

} // namespace

bool EngineLoop::deadlinePassed() const
{
    return deadline_ && std::chrono::steady_clock::now() >= *deadline_;
}

EngineLoop::End EngineLoop::run(const std::function<bool()>& finished)
{
    for (;;) {
        if (finished())
            return End::Finished;
        if (interrupt_.raised())
            return End::Interrupted;
        if (!network_.isRunning())
            return End::Idle;
        if (deadlinePassed())
            return End::DeadlineReached;
        if (network_.isAwaitingResponse()) {
            switch (waitForResponse()) {
            case Wake::Interrupted:
                return End::Interrupted;
            case Wake::DeadlineReached:
                return End::DeadlineReached;
            case Wake::DeviceLost:
                return End::DeviceLost;
            case Wake::Ready:
                break;
            }
        }
        network_.process();
        if (network_.serialPort().hasHungUp())
            return End::DeviceLost;
    }
}

EngineLoop::Wake EngineLoop::waitForResponse()
{
    using namespace std::chrono;
    const int fd = network_.serialPort().fileDescriptor();
    for (;;) {
        long long timeout = static_cast<long long>(network_.responseTimer().remaining());
        if (timeout == 0)
            return Wake::Ready;
        if (deadline_) {
            const auto left = duration_cast<milliseconds>(*deadline_ - steady_clock::now());
            if (left.count() <= 0)
                return Wake::DeadlineReached;
            timeout = std::min<long long>(timeout, left.count() + 1);
        }
        pollfd watched[2] = {{interrupt_.fileDescriptor(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ::poll(watched, 2, static_cast<int>(timeout));
        if (ready < 0 && errno != EINTR)
            return Wake::Ready;
        if (ready <= 0)
            continue;
        if (watched[0].revents != 0)
            return Wake::Interrupted;
        const short events = watched[1].revents;
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0 && bytesAvailable(fd) == 0)
            return Wake::DeviceLost;
        if (events != 0) {
            gatherResponse(fd);
            return Wake::Ready;
        }
    }
}

void EngineLoop::gatherResponse(int fd) const
{
    using Clock = std::chrono::steady_clock;
    // One character on the line is ten bits: start, eight data bits, stop.
    const int baudRate = std::max(network_.serialPort().baudRate(), 1);
    const auto characterTime = std::chrono::microseconds(10'000'000 / baudRate);
    int available = bytesAvailable(fd);
    for (auto lastGrowth = Clock::now();
         available < answerLength && Clock::now() - lastGrowth < quietGap;) {
        std::this_thread::sleep_for(characterTime * (answerLength - available));
        const int nowAvailable = bytesAvailable(fd);
        if (nowAvailable > available)
            lastGrowth = Clock::now();
        available = nowAvailable;
    }
}

} // namespace trelvocli
