#pragma once

#include <Trelvo/line/EngineLoop.h>
#include <Trelvo/line/InterruptSignal.h>
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace trelvo {

// Why a port could not be used.
struct PortFailure
{
    enum class Kind
    {
        NotAPortName, // neither COMn nor a device path
        CannotOpen,   // reason tells why
    };

    Kind kind = Kind::CannotOpen;
    std::string port;
    // The device the name led to, and the operating system's reason.
    std::string device;
    std::string reason;
};

// One use of the receiver network on one line: the engine, its loop and what its callbacks
// told. It reports outcomes and leaves their wording to its caller.
class LineSession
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
    explicit LineSession(const LinkOptions& link, const InterruptSignal* interrupt = nullptr);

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
    // Called with every message of the engine, as the window would show it.
    void onMessage(std::function<void(const std::string&)> handler)
    {
        messageHandler_ = std::move(handler);
    }

    // Shown every byte the line moves, from now on; nullptr for none.
    void setTap(kesto::KLineTap* tap) { network_.setLineTap(tap); }
    // Opens the named port (COMn, a device path or a URL); nothing on success.
    std::optional<PortFailure> open(const std::string& portName);
    // The port as it was named, once open() succeeded.
    const std::string& portName() const { return portName_; }
    // The device or URL the port name led to.
    const std::string& devicePath() const { return network_.serialPort().devicePath(); }
    // What the port last told about a failure (empty where it knows nothing more).
    std::string portError() const { return network_.serialPort().lastError(); }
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
    // The engine's last message, which tells why it stopped.
    const std::string& lastMessage() const { return lastMessage_; }

private:
    ReceiverNetwork network_;
    std::unique_ptr<InterruptSignal> ownInterrupt_;
    const InterruptSignal& interrupt_;
    EngineLoop loop_;
    bool searching_ = false;
    bool searchComplete_ = false;
    bool timedOut_ = false;
    unsigned int silentUnit_ = 0;
    std::string lastMessage_;
    std::string portName_;
    std::function<void(unsigned int, const Receiver&)> receiverHandler_;
    std::function<void(ReceiverNetwork::RequestResult)> resultHandler_;
    std::function<void(const std::string&)> messageHandler_;
};

} // namespace trelvo
