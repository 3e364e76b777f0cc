/*
 * Serves a DeviceModel on a pseudo-terminal. Bytes that clients write to the slave side are read
 * from the master, cut into 16-character frames and answered by the model. The answers are queued
 * as timed chunks in outbox_. Either pump() drives this synchronously and ignores due times, or
 * start() runs serve() on a thread that writes chunks when due and polls the master and a wake
 * pipe. stop() uses that pipe to wake and join the thread; inbox_, outbox_ and lineFreeAt_ have no
 * lock, while requests_ is guarded for readers on other threads.
 */
#include <OvixSim/PtySimulator.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ovixsim {

namespace {

using namespace std::chrono_literals;

// One byte on a 19200-baud 8N1 line: ten bit times.
constexpr auto byteTime = std::chrono::nanoseconds(10 * 1'000'000'000LL / 19200);
constexpr auto unitTurnaround = 1ms;
// Long enough that a client polling every 100 ms sees the two halves apart.
constexpr auto splitGap = 150ms;
// Below this a wait is slept exactly instead of through poll's millisecond steps.
constexpr auto exactSleepThreshold = 2ms;

// Non-blocking, so the read loop in readRequests ends once no input is left; any failed step
// closes the master and returns -1.
int openMaster()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0)
        return -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) != 0 ||
        ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0) {
        ::close(master);
        return -1;
    }
    return master;
}

} // namespace

// If any step up to raw mode fails, both descriptors are closed and devicePath_ stays empty.
PtySimulator::PtySimulator(DeviceModel& model) : model_(model)
{
    master_.reset(openMaster());
    if (!master_.isValid())
        return;
    const char* const name = ::ptsname(master_.get());
    if (name != nullptr)
        slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    termios settings{};
    if (!slave_.isValid() || ::tcgetattr(slave_.get(), &settings) != 0) {
        closeDevice();
        return;
    }
    // Raw from the start, so that nothing is echoed or translated before a client sets it up.
    ::cfmakeraw(&settings);
    ::tcsetattr(slave_.get(), TCSANOW, &settings);
    devicePath_ = name;
    int wake[2];
    // The read end is non-blocking so stop() can drain it without waiting; without the pipe
    // start() does nothing.
    if (::pipe2(wake, O_CLOEXEC) == 0) {
        wakeRead_.reset(wake[0]);
        wakeWrite_.reset(wake[1]);
        ::fcntl(wakeRead_.get(), F_SETFL, O_NONBLOCK);
    }
}

PtySimulator::~PtySimulator()
{
    stop();
}

std::string PtySimulator::devicePath() const
{
    return devicePath_;
}

void PtySimulator::setPacing(bool on)
{
    pacing_ = on;
}

std::vector<std::string> PtySimulator::requests() const
{
    std::lock_guard<std::mutex> lock(requestsMutex_);
    return requests_;
}

// Chunks held by the previous call, split remainders included, go out first; then new requests are
// answered and their first chunks sent at once, leaving remainders for the next call.
void PtySimulator::pump()
{
    std::deque<Chunk> held;
    held.swap(outbox_);
    for (const Chunk& chunk : held)
        write(chunk.bytes);
    readRequests(Clock::now());
    auto firstHeld = std::stable_partition(
        outbox_.begin(), outbox_.end(), [](const Chunk& chunk) { return !chunk.splitRemainder; });
    std::for_each(outbox_.begin(), firstHeld, [this](const Chunk& chunk) { write(chunk.bytes); });
    outbox_.erase(outbox_.begin(), firstHeld);
}

void PtySimulator::inject(const std::string& bytes)
{
    write(bytes);
}

void PtySimulator::readRequests(Clock::time_point now)
{
    if (!master_.isValid())
        return;
    char buffer[512];
    ssize_t got = 0;
    // Reads until the master reports no more data, retrying interrupted reads.
    while ((got = ::read(master_.get(), buffer, sizeof buffer)) > 0 ||
           (got < 0 && errno == EINTR)) {
        if (got > 0)
            inbox_.append(buffer, static_cast<std::size_t>(got));
    }
    // Requests carry no terminator: a frame is "<" ... ">" of exactly 16 characters.
    // Anything else is noise on the line and is skipped.
    for (;;) {
        const std::size_t close = inbox_.find('>');
        if (close == std::string::npos) {
            // Without a ">", only text from the last "<" can still become a frame, and only while
            // it is at most 16 characters long.
            const std::size_t open = inbox_.rfind('<');
            if (open == std::string::npos || inbox_.size() - open > DeviceModel::frameLength)
                inbox_.clear();
            else
                inbox_.erase(0, open);
            return;
        }
        // With "<ab><0101...", the first ">" is at 3 and its "<" at 0, giving 4 characters, so
        // that part is dropped through the ">" and the search repeats on the rest.
        const std::size_t open = inbox_.rfind('<', close);
        if (open != std::string::npos && close - open + 1 == DeviceModel::frameLength)
            answer(inbox_.substr(open, DeviceModel::frameLength), now);
        inbox_.erase(0, close + 1);
    }
}

void PtySimulator::answer(const std::string& request, Clock::time_point now)
{
    {
        // Locked because requests() may read the list from another thread while serve() appends.
        std::lock_guard<std::mutex> lock(requestsMutex_);
        requests_.push_back(request);
    }
    const std::string response = model_.respond(request);
    if (response.empty())
        return;
    const std::string bytes = model_.garbage(model_.faults().garbageBytes) + response;
    // Five junk bytes plus a 16-character frame make 21 bytes, split as 10 and 11.
    const std::size_t firstLength = model_.faults().splitDelivery ? bytes.size() / 2 : bytes.size();
    Clock::time_point firstDue = now;
    if (pacing_) {
        // The request itself took its line time to arrive; the line carries one frame at once.
        const Clock::time_point start =
            std::max(now + static_cast<long>(request.size()) * byteTime + unitTurnaround +
                         model_.answerDelay(),
                     lineFreeAt_);
        // With no delay and a free line, start is about 9.33 ms after now (16 × 520833 ns plus 1
        // ms), and a 16-byte answer is due about 8.33 ms later, near 17.7 ms.
        firstDue = start + static_cast<long>(firstLength) * byteTime;
        // A later answer cannot start before this one's bytes would have left the line; the split
        // gap is not included.
        lineFreeAt_ = start + static_cast<long>(bytes.size()) * byteTime;
    }
    outbox_.push_back({bytes.substr(0, firstLength), firstDue, false});
    if (firstLength < bytes.size())
        outbox_.push_back({bytes.substr(firstLength), firstDue + splitGap, true});
}

void PtySimulator::write(const std::string& bytes)
{
    std::size_t sent = 0;
    // Partial writes resume where they stopped; on a full buffer it waits up to a second for room,
    // and otherwise the rest is dropped.
    while (master_.isValid() && sent < bytes.size()) {
        const ssize_t written = ::write(master_.get(), bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        pollfd writable{master_.get(), POLLOUT, 0};
        // Nobody reads the line: drop the rest rather than hang.
        if (written == 0 || errno != EAGAIN || ::poll(&writable, 1, 1000) <= 0)
            return;
    }
}

void PtySimulator::start()
{
    // Also refuses after vanish(), once the master is closed.
    if (server_.joinable() || !master_.isValid() || !wakeRead_.isValid())
        return;
    stopping_ = false;
    server_ = std::thread(&PtySimulator::serve, this);
}

void PtySimulator::stop()
{
    if (!server_.joinable())
        return;
    stopping_ = true;
    // One byte wakes the serving thread from poll; the pipe is drained after every stop.
    const char wake = 1;
    while (::write(wakeWrite_.get(), &wake, 1) < 0 && errno == EINTR) {
    }
    server_.join();
    // Draining empties the pipe so the next serving thread's poll is not woken by an old byte.
    char drain[16];
    while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
    }
}

void PtySimulator::serve()
{
    while (!stopping_) {
        const Clock::time_point now = Clock::now();
        auto due = [now](const Chunk& chunk) {
            return chunk.due <= now;
        };
        // stable_partition keeps due chunks in queue order, so split halves and successive answers
        // go out in sequence.
        auto firstLater = std::stable_partition(outbox_.begin(), outbox_.end(), due);
        std::for_each(outbox_.begin(), firstLater,
                      [this](const Chunk& chunk) { write(chunk.bytes); });
        outbox_.erase(outbox_.begin(), firstLater);

        // -1 lets poll wait only for input or the wake byte.
        int timeoutMs = -1;
        if (!outbox_.empty()) {
            const auto next =
                std::min_element(outbox_.begin(), outbox_.end(),
                                 [](const Chunk& a, const Chunk& b) { return a.due < b.due; })
                    ->due;
            // poll counts whole milliseconds and the cast truncates, so near deadlines are slept
            // precisely; longer waits may wake slightly early and loop again.
            if (next - now < exactSleepThreshold) {
                std::this_thread::sleep_until(next);
                continue;
            }
            timeoutMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
        }
        pollfd watched[] = {{master_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
        if (::poll(watched, 2, timeoutMs) > 0 && (watched[0].revents & POLLIN) != 0)
            readRequests(Clock::now());
    }
}

// devicePath_ keeps its text after this.
void PtySimulator::vanish()
{
    stop();
    closeDevice();
}

// Clearing outbox_ drops answers not yet sent.
void PtySimulator::closeDevice()
{
    master_.reset();
    slave_.reset();
    inbox_.clear();
    outbox_.clear();
}

} // namespace ovixsim
