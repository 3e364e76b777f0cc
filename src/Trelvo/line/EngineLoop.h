#pragma once

#include <Trelvo/line/InterruptSignal.h>
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace trelvo {

// Drives one engine, or several on separate lines, at each line's own pace instead of a fixed
// tick: a step that is ready runs at once; while answers are awaited the loop sleeps in one
// poll() over all the ports until bytes come in or the earliest engine time-out is due. An
// answer is handed over once it is whole, or once its line has been quiet for a while.
class EngineLoop
{
public:
    enum class End
    {
        Finished,
        Idle,
        Interrupted,
        DeadlineReached,
        DeviceLost,
    };

    EngineLoop(ReceiverNetwork& network, const InterruptSignal& interrupt)
        : EngineLoop(std::vector<ReceiverNetwork*>{&network}, interrupt)
    {}
    EngineLoop(std::vector<ReceiverNetwork*> networks, const InterruptSignal& interrupt);

    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        deadline_ = deadline;
    }
    // Told when a line's engine goes idle (End::Idle) or its device hangs up
    // (End::DeviceLost). Without a handler the run ends then, with that end. With one, the
    // other lines go on; a line whose engine the handler started again stays in the run, and
    // the run ends with End::Idle once no line is left.
    void onLineEnd(std::function<void(std::size_t line, End end)> handler)
    {
        lineEnd_ = std::move(handler);
    }
    // With it, a line whose device goes away waits for it instead of leaving the run: about
    // once a second (a network line: after 0.5 s, the pause doubling up to 30 s)
    // attempt(line) is asked to bring the line back, and the line steps again
    // once it says so (the engine running again).
    void onReconnect(std::function<bool(std::size_t line)> attempt)
    {
        reconnect_ = std::move(attempt);
    }
    // Runs steps until finished() holds, no line has work left, a signal comes or the
    // deadline passes. finished() is asked before every step.
    End run(const std::function<bool()>& finished);

private:
    using Clock = std::chrono::steady_clock;

    struct Line
    {
        ReceiverNetwork* network;
        std::size_t index;
        bool active = true;
        // Bytes of an answer seen so far, and when their number last grew.
        int gathered = 0;
        Clock::time_point lastGrowth{};
        // Waiting for its device to come back: when to try next.
        std::optional<Clock::time_point> reconnectAt;
        Clock::duration reconnectPause{};
    };

    // Whether the line's next step may run now; if not, when to look again and whether its
    // port is to be watched for the first bytes of an answer.
    bool ready(Line& line, Clock::time_point now, Clock::time_point& wake, bool& watch) const;
    // A line that went idle or lost its device: ends the run (no handler), or asks the
    // handler and keeps the line while its engine runs again. False: the run ends with end.
    bool lineEnded(Line& line, End end);
    // A line waiting for its device: tries to bring it back when due. True when it steps again.
    bool reconnected(Line& line, Clock::time_point now);
    bool deadlinePassed() const;

    // What one look at every line found: a line due to step, or when to look again and the
    // lines whose ports to watch meanwhile for the first bytes of an answer.
    struct Survey
    {
        Line* due = nullptr;
        std::optional<Clock::time_point> wake;
        bool anyActive = false;
        std::vector<Line*> watched;
    };
    std::optional<End> survey(Clock::time_point now, Survey& found);
    std::optional<End> step(Line& due);
    // Waits at most longest for the interrupt or the first bytes on a watched port.
    std::optional<End> wait(const std::vector<Line*>& watched, Clock::duration longest);

    std::vector<Line> lines_;
    const InterruptSignal& interrupt_;
    std::optional<Clock::time_point> deadline_;
    std::function<void(std::size_t, End)> lineEnd_;
    std::function<bool(std::size_t)> reconnect_;
};

} // namespace trelvo
