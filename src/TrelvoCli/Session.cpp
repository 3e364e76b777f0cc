/*
 * Builds and drives one command's use of the receiver network. linkOptions turns --timeout and
 * --retries into LinkOptions. The constructor wires the engine's callbacks into the session's
 * flags. open picks and opens the port, and search or run drive the EngineLoop until a condition
 * holds. The callbacks record the last message, whether the search completed and which unit stayed
 * silent. idleOutcome and report read these flags afterwards, so report must follow the run whose
 * outcome it explains.
 */
#include <TrelvoCli/Session.h>
#include <TrelvoCli/StoredPort.h>
#include <iostream>

namespace trelvocli {

namespace {

constexpr long long defaultTimeoutMs = 1000;
constexpr long long defaultRetries = 2;

} // namespace

std::optional<LinkOptions> Session::linkOptions(CommandLine& args)
{
    // Every command starts from strict answers, silent units passed, 1000 ms and two retries; the
    // options below replace only the time-out and the retries.
    LinkOptions link;
    link.strictAnswers = true;
    link.skipSilentUnits = true;
    link.responseTimeout = defaultTimeoutMs;
    link.retries = defaultRetries;
    std::optional<long long> value;
    if (args.has("timeout")) {
        // A value outside 10..60000 ms, or one that is not a number, ends here with CommandLine's
        // own message and no options.
        if (!(value = args.integer("timeout", 10, 60'000))) {
            std::cerr << "trelvo-cli: " << args.error() << '\n';
            return std::nullopt;
        }
        link.responseTimeout = static_cast<unsigned long long>(*value);
    }
    if (args.has("retries")) {
        // Retries must lie in 0..100; zero means a lost answer is never asked again.
        if (!(value = args.integer("retries", 0, 100))) {
            std::cerr << "trelvo-cli: " << args.error() << '\n';
            return std::nullopt;
        }
        link.retries = static_cast<unsigned int>(*value);
    }
    return link;
}

// ownInterrupt_ is declared before interrupt_ and loop_, so it already exists when interrupt_
// binds to it. It stays null when the caller shares a signal.
Session::Session(bool verbose, const LinkOptions& link, const InterruptSignal* interrupt)
    : ownInterrupt_(interrupt ? nullptr : std::make_unique<InterruptSignal>()),
      interrupt_(interrupt ? *interrupt : *ownInterrupt_), loop_(network_, interrupt_),
      verbose_(verbose)
{
    network_.setLinkOptions(link);
    // Every engine message is kept, so report can quote the latest one even when --verbose did not
    // print it.
    network_.setMessageCallback([this](std::string text) {
        lastMessage_ = text;
        if (verbose_)
            std::cerr << text << '\n';
    });
    network_.setCompletionCallback([this](ReceiverNetwork::RequestResult result) {
        if (result == ReceiverNetwork::SearchComplete) {
            searching_ = false;
            searchComplete_ = true;
        } else if (result == ReceiverNetwork::NoResponse) {
            timedOut_ = true;
            // A time-out during the search is recorded as unit 0. Otherwise the unit the engine
            // was serving is the one that stayed silent.
            silentUnit_ = searching_ ? 0 : network_.servingUnit();
        }
        // The session updates its own flags before the command's handler runs, so the handler
        // already sees the search as complete or the time-out as recorded.
        if (resultHandler_)
            resultHandler_(result);
    });
    network_.setReceiverCallback([this](unsigned int index, Receiver& receiver) {
        if (receiverHandler_)
            receiverHandler_(index, receiver);
    });
}

ExitCode Session::open(const std::string& portName)
{
    std::string name = portName;
    // An empty name means no --port was given. The stored setting is used, or COM3 when none is
    // stored.
    if (name.empty()) {
        std::string error;
        if (!StoredPort::read(name, error)) {
            std::cerr << "trelvo-cli: " << error << "; give --port\n";
            return ExitCode::PortUnavailable;
        }
    } else if (kesto::KSerialPort::resolveDevicePath(name).empty()) {
        std::cerr << "trelvo-cli: '" << name
                  << "' is no port name: give COMn (n from 1) or a device path\n";
        return ExitCode::Usage;
    }
    if (network_.openPort(name)) {
        portName_ = name;
        return ExitCode::Success;
    }
    const auto& port = network_.serialPort();
    std::cerr << "trelvo-cli: cannot open " << name;
    // The resolved device path is added only when it differs from the name given, for example when
    // a COMn name was resolved to a device.
    if (port.devicePath() != name)
        std::cerr << " (" << port.devicePath() << ")";
    std::cerr << ": " << port.lastError() << '\n'
              << "trelvo-cli: 'trelvo-cli find' shows which devices carry receivers\n";
    return ExitCode::PortUnavailable;
}

bool Session::beginSearch()
{
    // The flags are reset before the scan starts, so callbacks from the new search are not mixed
    // with those of an earlier one.
    searching_ = true;
    searchComplete_ = false;
    timedOut_ = false;
    return network_.beginScan();
}

Session::Outcome Session::search()
{
    if (!beginSearch())
        return Outcome::Stopped;
    return run([this] { return searchComplete_; });
}

Session::Outcome Session::run(const std::function<bool()>& finished)
{
    // timedOut_ is cleared for each run, so idleOutcome reflects only the time-outs of this run.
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
    // Idle means the engine stopped on its own. Whether a time-out came first decides between
    // NoResponse and Stopped.
    case EngineLoop::End::Idle:
        break;
    }
    return idleOutcome();
}

ExitCode Session::report(Outcome outcome) const
{
    const std::string device = network_.serialPort().devicePath();
    switch (outcome) {
    case Outcome::Done:
    // Reaching a --passes or --duration deadline is a normal end, so it exits with success just as
    // Done does.
    case Outcome::DeadlineReached:
        return ExitCode::Success;
    case Outcome::NoResponse:
        if (silentUnit_ == 0)
            std::cerr << "trelvo-cli: no answer to the search on " << device << ": ";
        else
            std::cerr << "trelvo-cli: no answer from unit " << silentUnit_ << ": ";
        std::cerr << lastMessage_ << '\n';
        return ExitCode::Failure;
    case Outcome::DeviceLost:
        std::cerr << "trelvo-cli: the device went away (" << device
                  << "); check its cable or adapter, then run the command again\n";
        return ExitCode::DeviceLost;
    case Outcome::Interrupted:
        std::cerr << "trelvo-cli: interrupted\n";
        return ExitCode::Interrupted;
    case Outcome::Stopped:
        break;
    }
    // Stopped falls through to here: the engine would not start or went idle with no time-out, and
    // its last message is the only explanation there is.
    std::cerr << "trelvo-cli: the receiver network stopped: " << lastMessage_ << '\n';
    return ExitCode::Failure;
}

} // namespace trelvocli
