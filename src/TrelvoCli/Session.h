#pragma once

#include <Trelvo/receiver/ReceiverNetwork.h>
#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/EngineLoop.h>
#include <TrelvoCli/ExitCode.h>
#include <TrelvoCli/InterruptSignal.h>
#include <functional>
#include <memory>
#include <string>

namespace trelvocli {

// One use of the receiver network by a command: the engine, its loop and what its callbacks
// told. Errors are explained on stderr in the operator's terms.
class Session
{
public:
    enum class Outcome
    {
        Done,
        NoResponse,
        DeviceLost,
        Interrupted,
        DeadlineReached,
        Stopped,
    };

    // interrupt: shared by the sessions of one process, since only one may exist; without
    // one the session has its own.
    Session(bool verbose, const LinkOptions& link, const InterruptSignal* interrupt = nullptr);

    // The line handling of every command: strict answers, silent units passed, the time-out
    // and retries of --timeout and --retries. Nothing, with the reason on stderr, when they
    // are not valid.
    static std::optional<LinkOptions> linkOptions(CommandLine& args);

    ReceiverNetwork& network() { return network_; }
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline)
    {
        loop_.setDeadline(deadline);
    }
    // Called with every unit report (its 1-based index and a copy of its record).
    void onReceiver(std::function<void(unsigned int, const Receiver&)> handler)
    {
        receiverHandler_ = std::move(handler);
    }
    void onResult(std::function<void(ReceiverNetwork::RequestResult)> handler)
    {
        resultHandler_ = std::move(handler);
    }

    // Opens the named port, or the stored one when the name is empty. Success, Usage for a
    // name that is no port name, PortUnavailable with the reason on stderr.
    ExitCode open(const std::string& portName);
    // The port as the operator named it (or as stored), once open() succeeded.
    const std::string& portName() const { return portName_; }
    // Searches the line; Done once the units are known.
    Outcome search();
    // Starts a search for another loop to run; false when the engine would not start.
    bool beginSearch();
    // Why the engine went idle on its own: NoResponse after an unanswered search, else Stopped.
    Outcome idleOutcome() const { return timedOut_ ? Outcome::NoResponse : Outcome::Stopped; }
    // Runs the engine until finished() holds or the run ends otherwise.
    Outcome run(const std::function<bool()>& finished);

    unsigned int unitCount() const { return network_.getUnitCount(); }
    unsigned int completedPasses() const { return network_.completedPasses(); }
    const std::vector<UnitLink>& unitLinks() const { return network_.unitLinks(); }
    // Called with every unit passed because it stayed silent.
    void onSilentUnit(std::function<void(unsigned int)> handler)
    {
        network_.setSilentUnitCallback(std::move(handler));
    }
    // The unit whose answer did not come (0: the search), after Outcome::NoResponse.
    unsigned int silentUnit() const { return silentUnit_; }
    // Explains an outcome other than Done on stderr and gives the exit code for it.
    ExitCode report(Outcome outcome) const;

private:
    ReceiverNetwork network_;
    std::unique_ptr<InterruptSignal> ownInterrupt_;
    const InterruptSignal& interrupt_;
    EngineLoop loop_;
    bool verbose_;
    bool searching_ = false;
    bool searchComplete_ = false;
    bool timedOut_ = false;
    unsigned int silentUnit_ = 0;
    std::string lastMessage_;
    std::string portName_;
    std::function<void(unsigned int, const Receiver&)> receiverHandler_;
    std::function<void(ReceiverNetwork::RequestResult)> resultHandler_;
};

} // namespace trelvocli
