#pragma once

#include <Trelvo/line/EngineLoop.h>
#include <Trelvo/line/LineSession.h>
#include <TrelvoCli/commandline/ExitCode.h>
#include <TrelvoCli/commandline/PollOptions.h>
#include <TrelvoCli/commands/PollDatabase.h>
#include <TrelvoCli/commands/PollFeeds.h>
#include <TrelvoCli/commands/TrafficCapture.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/terminal/PollMonitor.h>
#include <TrelvoCli/terminal/TerminalKeys.h>
#include <chrono>
#include <kesto/KServiceManager.h>
#include <memory>
#include <optional>
#include <vector>

namespace trelvocli {

// One run of poll: the outputs are opened before any line is used, every report is kept
// before it is shown and fed, and the run ends when every line has done its passes, on
// Ctrl-C or --duration, or when an output fails.
class PollRun
{
public:
    explicit PollRun(const PollOptions& options);
    PollRun(const PollRun&) = delete;
    PollRun& operator=(const PollRun&) = delete;

    ExitCode run();

private:
    // One polled line: its session, and whether it is still in the run.
    struct PolledLine
    {
        std::unique_ptr<trelvo::LineSession> session;
        bool alive = true;
        unsigned int passesSeen = 0;
        // When the pass under way began: at the end of the search or of the pass before.
        std::chrono::steady_clock::time_point passBegan{};
    };

    ExitCode openOutputs();
    ExitCode openLines();
    void showLines();
    std::vector<ReceiverNetwork*> networks() const;
    void follow(std::size_t index);
    void lineSearched(std::size_t index);
    void lineEnded(std::size_t index, trelvo::EngineLoop::End end);
    bool lineBack(std::size_t index);
    void beginSearches();
    // Asked before every engine step.
    bool enough();
    void readKeys();
    // Shows and feeds the passes finished since the last step; true when every live line
    // has done the passes asked for.
    bool countPasses(std::chrono::steady_clock::time_point now);
    ExitCode finish();

    const PollOptions& options_;
    kesto::KServiceManager service_;
    CsvTarget csv_;
    PollDatabase database_;
    PollFeeds feeds_;
    // Before the lines, so that it outlives their sessions.
    TrafficCapture capture_;
    trelvo::InterruptSignal interrupt_;
    std::vector<PolledLine> lines_;
    std::optional<PollMonitor> monitor_;
    // The live table scrolls with the operator's keys.
    std::optional<TerminalKeys> keys_;
    ExitCode lineFailure_ = ExitCode::Success;
    std::chrono::steady_clock::time_point storeToldAt_;
};

} // namespace trelvocli
