#pragma once

#include <Trelvo/receiver/ReceiverNetwork.h>
#include <TrelvoCli/InterruptSignal.h>
#include <chrono>
#include <functional>
#include <optional>

namespace trelvocli {

// Drives the engine at the line's own pace instead of a fixed tick: a step that is ready runs
// at once; while an answer is awaited the loop sleeps in poll() on the port until the answer's
// bytes are in or the engine's time-out is due. A device that hangs up ends the run at once:
// nothing more will come from it.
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
        : network_(network), interrupt_(interrupt)
    {}

    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        deadline_ = deadline;
    }
    // Runs steps until finished() holds, the engine goes idle, a signal comes, the deadline
    // passes or the device hangs up. finished() is asked before every step.
    End run(const std::function<bool()>& finished);

private:
    enum class Wake
    {
        Ready,
        Interrupted,
        DeadlineReached,
        DeviceLost,
    };

    Wake waitForResponse();
    // Called when the first bytes of an answer are in: waits the line time of the rest, so the
    // engine is handed the whole answer in one delivery, as it requires.
    void gatherResponse(int fd) const;
    bool deadlinePassed() const;

    ReceiverNetwork& network_;
    const InterruptSignal& interrupt_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

} // namespace trelvocli
