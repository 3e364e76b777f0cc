/*
 * Wires the receiver network's callbacks into the session and drives its engine loop. The
 * constructor routes messages, completions and receiver reports through the session's flags to the
 * caller's handlers. open() checks and opens a port, and search() starts a scan and runs the loop
 * until the completion callback marks it complete. Each way the loop ends maps to an Outcome, and
 * an idle end is read from the flags the callbacks left.
 */
#include <Trelvo/line/LineSession.h>

namespace trelvo {

// ownInterrupt_ is declared before interrupt_ and loop_, so when no signal is passed it already
// exists by the time interrupt_ binds to it and the loop is handed that reference.
LineSession::LineSession(const LinkOptions& link, const InterruptSignal* interrupt)
    : ownInterrupt_(interrupt ? nullptr : std::make_unique<InterruptSignal>()),
      interrupt_(interrupt ? *interrupt : *ownInterrupt_), loop_(network_, interrupt_)
{
    network_.setLinkOptions(link);
    network_.setMessageCallback([this](std::string text) {
        lastMessage_ = text;
        if (messageHandler_)
            messageHandler_(lastMessage_);
    });
    network_.setCompletionCallback([this](ReceiverNetwork::RequestResult result) {
        if (result == ReceiverNetwork::SearchComplete) {
            searching_ = false;
            searchComplete_ = true;
        } else if (result == ReceiverNetwork::NoResponse) {
            timedOut_ = true;
            // A timeout during a search records unit 0; otherwise it records the unit being served
            // when the answer failed to come.
            silentUnit_ = searching_ ? 0 : network_.servingUnit();
        }
        if (resultHandler_)
            resultHandler_(result);
    });
    network_.setReceiverCallback([this](unsigned int index, Receiver& receiver) {
        if (receiverHandler_)
            receiverHandler_(index, receiver);
    });
}

std::optional<PortFailure> LineSession::open(const std::string& portName)
{
    if (kesto::KSerialPort::resolveDevicePath(portName).empty())
        return PortFailure{PortFailure::Kind::NotAPortName, portName, {}, {}};
    if (network_.openPort(portName)) {
        portName_ = portName;
        return std::nullopt;
    }
    const auto& port = network_.serialPort();
    return PortFailure{PortFailure::Kind::CannotOpen, portName, port.devicePath(),
                       port.lastError()};
}

bool LineSession::beginSearch()
{
    searching_ = true;
    searchComplete_ = false;
    timedOut_ = false;
    return network_.beginScan();
}

LineSession::Outcome LineSession::search()
{
    if (!beginSearch())
        return Outcome::Stopped;
    return run([this] { return searchComplete_; });
}

LineSession::Outcome LineSession::run(const std::function<bool()>& finished)
{
    // Cleared so that idleOutcome() reflects only a timeout from this run.
    timedOut_ = false;
    switch (loop_.run(finished)) {
    case EngineLoop::End::Finished:
        return Outcome::Done;
    case EngineLoop::End::Interrupted:
        return Outcome::Interrupted;
    case EngineLoop::End::DeadlineReached:
        return Outcome::DeadlineReached;
    case EngineLoop::End::DeviceLost:
        return Outcome::DeviceLost;
    case EngineLoop::End::Idle:
        break;
    }
    return idleOutcome();
}

} // namespace trelvo
