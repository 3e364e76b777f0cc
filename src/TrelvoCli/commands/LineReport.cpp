/*
 * Turns what becomes of a receiver line into stderr messages and exit codes for the commands.
 * open() takes the stored port when no name is given, opens the session, and sorts a failure into
 * Usage or PortUnavailable; openAll() does the same for each port in turn, giving every session
 * the one shared interrupt. outcomeOf() turns the engine loop's end into a line outcome, and
 * outcome() explains that outcome and picks its exit code. beginSearch() reuses outcome() with
 * Stopped, and follow() sends engine messages to stderr only when verbose.
 */
#include <TrelvoCli/commandline/StoredPort.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/output/JournalPriorities.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <iostream>
#include <kesto/KLineUrl.h>

namespace trelvocli {

using trelvo::LineSession;
using trelvo::PortFailure;

// Only the verbose flag is read from the command line, so both overloads set up the same handler.
void LineReport::follow(LineSession& session, const CommandLine& args)
{
    follow(session, args.has("verbose"));
}

void LineReport::follow(LineSession& session, bool verbose)
{
    // Without verbose no message handler is set on the session at all.
    if (verbose)
        session.onMessage([](const std::string& text) {
            std::cerr << JournalPriorities::notice() << text << '\n';
        });
}

LineSession::Outcome LineReport::outcomeOf(const LineSession& session, trelvo::EngineLoop::End end)
{
    // A lost device wins over whatever the session reports; any other end asks the session's
    // idleOutcome().
    return end == trelvo::EngineLoop::End::DeviceLost ? LineSession::Outcome::DeviceLost
                                                      : session.idleOutcome();
}

bool LineReport::beginSearch(LineSession& session, ExitCode& failure)
{
    if (session.beginSearch())
        return true;
    // A search that cannot begin is reported as Stopped, which prints the network's last message
    // and yields Failure.
    failure = outcome(session, LineSession::Outcome::Stopped);
    return false;
}

ExitCode LineReport::open(LineSession& session, const std::string& portName)
{
    std::string name = portName;
    // An empty name means no --port was given; a failed read of the stored port prints its error
    // with a hint to give --port.
    if (name.empty()) {
        std::string error;
        if (!StoredPort::read(name, error)) {
            std::cerr << "trelvo-cli: " << error << "; give --port\n";
            return ExitCode::PortUnavailable;
        }
    }
    const std::optional<PortFailure> failure = session.open(name);
    if (!failure)
        return ExitCode::Success;
    if (failure->kind == PortFailure::Kind::NotAPortName) {
        std::string reason = "give COMn (n from 1), a device path, tcp://HOST:PORT or "
                             "rfc2217://HOST:PORT";
        // For a name shaped like a URL, reason is passed as parse's error text, so the operator
        // can get parse's own complaint in place of the generic list of forms.
        if (kesto::KLineUrl::looksLikeUrl(name))
            kesto::KLineUrl::parse(name, reason);
        std::cerr << "trelvo-cli: '" << TerminalText::escaped(name)
                  << "' is no port name: " << reason << '\n';
        return ExitCode::Usage;
    }
    std::cerr << "trelvo-cli: cannot open " << TerminalText::escaped(name);
    // The device tried is shown in parentheses only when it differs from the name the operator
    // gave.
    if (failure->device != name)
        std::cerr << " (" << TerminalText::escaped(failure->device) << ")";
    std::cerr << ": " << failure->reason << '\n';
    // The hint to run find is given only for local devices, not for network lines.
    if (!kesto::KLineUrl::looksLikeUrl(failure->device))
        std::cerr << "trelvo-cli: 'trelvo-cli find' shows which devices carry receivers\n";
    return ExitCode::PortUnavailable;
}

std::vector<std::unique_ptr<LineSession>>
LineReport::openAll(const std::vector<std::string>& ports, const LinkOptions& link,
                    const trelvo::InterruptSignal& interrupt, bool verbose, ExitCode& failure)
{
    std::vector<std::unique_ptr<LineSession>> sessions;
    for (const std::string& port : ports) {
        // Each session keeps a pointer to the caller's interrupt, which must therefore outlive the
        // returned sessions.
        auto session = std::make_unique<LineSession>(link, &interrupt);
        follow(*session, verbose);
        const ExitCode opened = open(*session, port);
        // Usage ends the whole call: sessions opened so far are dropped and an empty vector comes
        // back.
        if (opened == ExitCode::Usage) {
            failure = opened;
            return {};
        }
        // Other failures are noted and the loop goes on. With ports A (unavailable) and B
        // (opened), one session for B is returned and failure is PortUnavailable; with several
        // failures, the last one stays.
        if (opened != ExitCode::Success)
            failure = opened;
        else
            sessions.push_back(std::move(session));
    }
    return sessions;
}

ExitCode LineReport::outcome(const LineSession& session, LineSession::Outcome outcome)
{
    const std::string device = TerminalText::escaped(session.devicePath());
    switch (outcome) {
    case LineSession::Outcome::Done:
    case LineSession::Outcome::DeadlineReached:
        return ExitCode::Success;
    case LineSession::Outcome::NoResponse:
        // Unit 0 stands for the search itself having gone unanswered; any other number names the
        // silent unit.
        if (session.silentUnit() == 0)
            std::cerr << "trelvo-cli: no answer to the search on " << device << ": ";
        else
            std::cerr << "trelvo-cli: no answer from unit " << session.silentUnit() << ": ";
        std::cerr << session.lastMessage() << '\n';
        return ExitCode::Failure;
    case LineSession::Outcome::DeviceLost:
        // A network line's message adds the port error and points at the device server; a local
        // one points at the cable.
        if (kesto::KLineUrl::looksLikeUrl(session.devicePath()))
            std::cerr << "trelvo-cli: the line went away (" << device
                      << "): " << session.portError()
                      << "; check the device server and the network, then run the command "
                         "again\n";
        else
            std::cerr << "trelvo-cli: the device went away (" << device
                      << "); check its cable or adapter, then run the command again\n";
        return ExitCode::DeviceLost;
    case LineSession::Outcome::Interrupted:
        std::cerr << "trelvo-cli: interrupted\n";
        return ExitCode::Interrupted;
    // Stopped leaves the switch for the general message below, and so does any outcome value not
    // listed.
    case LineSession::Outcome::Stopped:
        break;
    }
    std::cerr << "trelvo-cli: the receiver network stopped: " << session.lastMessage() << '\n';
    return ExitCode::Failure;
}

} // namespace trelvocli
