#include <Trelvo/line/EngineLoop.h>
#include <algorithm>
#include <cerrno>
#include <kesto/KLineUrl.h>
#include <poll.h>

namespace trelvo {

namespace {

// The engine uses a delivery only when it holds a whole answer.
constexpr int answerLength = static_cast<int>(frameTextLength);
// How long the rest of an answer may keep the line quiet before the part that came is handed
// over (and dropped by the engine). USB adapters hold bytes back for up to their latency
// timer, 16 ms by default on the common FTDI chips.
constexpr auto quietGap = std::chrono::milliseconds(20);
// How often a line whose device went away looks for it again. A device server is asked
// after a growing pause, so that many loggers do not keep a restarting server busy.
constexpr auto reconnectPause = std::chrono::milliseconds(1000);
constexpr auto firstNetworkPause = std::chrono::milliseconds(500);
constexpr auto longestNetworkPause = std::chrono::milliseconds(30'000);

bool isNetworkLine(const ReceiverNetwork& network)
{
    return kesto::KLineUrl::looksLikeUrl(network.serialPort().devicePath());
}

// One character on the line is ten bits: start, eight data bits, stop.
std::chrono::microseconds characterTime(const ReceiverNetwork& network)
{
    return std::chrono::microseconds(10'000'000 / std::max(network.serialPort().baudRate(), 1));
}

} // namespace

EngineLoop::EngineLoop(std::vector<ReceiverNetwork*> networks, const InterruptSignal& interrupt)
    : interrupt_(interrupt)
{
    for (ReceiverNetwork* network : networks)
        lines_.push_back({network, lines_.size(), true, 0, {}, std::nullopt, {}});
}

bool EngineLoop::deadlinePassed() const
{
    return deadline_ && Clock::now() >= *deadline_;
}

bool EngineLoop::ready(Line& line, Clock::time_point now, Clock::time_point& wake,
                       bool& watch) const
{
    ReceiverNetwork& network = *line.network;
    if (!network.isAwaitingResponse())
        return true;
    const int available = network.serialPort().bytesAvailable();
    if (available == 0) {
        const auto remaining = std::chrono::milliseconds(network.responseTimer().remaining());
        if (remaining.count() == 0)
            return true;
        wake = now + remaining;
        watch = true;
        return false;
    }
    // Part of an answer is in: wait the line time of the rest, so that the engine is handed
    // the whole answer in one delivery, as it requires.
    if (available > line.gathered) {
        line.gathered = available;
        line.lastGrowth = now;
    }
    if (available >= answerLength || now - line.lastGrowth >= quietGap)
        return true;
    wake = std::min(now + characterTime(network) * (answerLength - available),
                    line.lastGrowth + quietGap);
    return false;
}

bool EngineLoop::lineEnded(Line& line, End end)
{
    if (!lineEnd_)
        return false;
    lineEnd_(line.index, end);
    if (end == End::DeviceLost && reconnect_) {
        line.network->abandonLine();
        line.reconnectPause = isNetworkLine(*line.network) ? firstNetworkPause : reconnectPause;
        line.reconnectAt = Clock::now() + line.reconnectPause;
        return true;
    }
    line.active = end != End::DeviceLost && line.network->isRunning();
    return true;
}

bool EngineLoop::reconnected(Line& line, Clock::time_point now)
{
    if (now < *line.reconnectAt)
        return false;
    if (reconnect_(line.index) && line.network->isRunning()) {
        line.reconnectAt.reset();
        return true;
    }
    line.network->abandonLine();
    if (isNetworkLine(*line.network))
        line.reconnectPause =
            std::min<Clock::duration>(line.reconnectPause * 2, longestNetworkPause);
    line.reconnectAt = Clock::now() + line.reconnectPause;
    return false;
}

EngineLoop::End EngineLoop::run(const std::function<bool()>& finished)
{
    Survey found;
    for (;;) {
        if (finished())
            return End::Finished;
        if (interrupt_.raised())
            return End::Interrupted;
        if (deadlinePassed())
            return End::DeadlineReached;
        const Clock::time_point now = Clock::now();
        if (const std::optional<End> end = survey(now, found))
            return *end;
        if (!found.anyActive)
            return End::Idle;
        if (const std::optional<End> end =
                found.due ? step(*found.due) : wait(found.watched, *found.wake - now))
            return *end;
    }
}

std::optional<EngineLoop::End> EngineLoop::survey(Clock::time_point now, Survey& found)
{
    found.due = nullptr;
    found.wake = deadline_;
    found.anyActive = false;
    found.watched.clear();
    for (Line& line : lines_) {
        if (!line.active)
            continue;
        if (line.reconnectAt && !reconnected(line, now)) {
            found.anyActive = true;
            found.wake = found.wake ? std::min(*found.wake, *line.reconnectAt) : *line.reconnectAt;
            continue;
        }
        if (!line.network->isRunning()) {
            if (!lineEnded(line, End::Idle))
                return End::Idle;
            if (!line.active)
                continue;
        }
        found.anyActive = true;
        Clock::time_point lineWake{};
        bool watch = false;
        if (ready(line, now, lineWake, watch)) {
            found.due = &line;
            return std::nullopt;
        }
        found.wake = found.wake ? std::min(*found.wake, lineWake) : lineWake;
        if (watch)
            found.watched.push_back(&line);
    }
    return std::nullopt;
}

std::optional<EngineLoop::End> EngineLoop::step(Line& due)
{
    due.gathered = 0;
    due.network->process();
    if (due.network->serialPort().hasHungUp() && !lineEnded(due, End::DeviceLost))
        return End::DeviceLost;
    // Lines after this one get their turn before it steps again.
    std::rotate(lines_.begin(), lines_.begin() + (&due - lines_.data()) + 1, lines_.end());
    return std::nullopt;
}

std::optional<EngineLoop::End> EngineLoop::wait(const std::vector<Line*>& watchedLines,
                                                Clock::duration longest)
{
    // The interrupt's descriptor first, then the ports of the watched lines.
    std::vector<pollfd> watched{{interrupt_.fileDescriptor(), POLLIN, 0}};
    for (const Line* line : watchedLines)
        watched.push_back({line->network->serialPort().fileDescriptor(), POLLIN, 0});
    const auto waitFor = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(Clock::duration::zero(), longest));
    const timespec timeout = {static_cast<time_t>(waitFor.count() / 1'000'000'000),
                              static_cast<long>(waitFor.count() % 1'000'000'000)};
    if (::ppoll(watched.data(), watched.size(), &timeout, nullptr) <= 0)
        return std::nullopt;
    for (std::size_t i = 1; i < watched.size(); ++i) {
        // A closed connection wakes the poll as readable, with no bytes and a hang-up.
        Line& line = *watchedLines[i - 1];
        const kesto::KSerialPort& port = line.network->serialPort();
        if (watched[i].revents != 0 && port.bytesAvailable() == 0 &&
            ((watched[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 || port.hasHungUp()) &&
            !lineEnded(line, End::DeviceLost))
            return End::DeviceLost;
    }
    return std::nullopt;
}

} // namespace trelvo
