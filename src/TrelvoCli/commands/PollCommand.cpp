#include <Trelvo/line/LineSession.h>
#include <Trelvo/readings/Station.h>
#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <TrelvoCli/commandline/RunLimits.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/commands/PollCommand.h>
#include <TrelvoCli/commands/PollDatabase.h>
#include <TrelvoCli/commands/PollFeeds.h>
#include <TrelvoCli/commands/TrafficCapture.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/output/JournalPriorities.h>
#include <TrelvoCli/terminal/PollMonitor.h>
#include <TrelvoCli/terminal/TerminalKeys.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <kesto/KLineUrl.h>
#include <kesto/KSerialPort.h>
#include <kesto/KServiceManager.h>
#include <memory>
#include <optional>
#include <set>
#include <unistd.h>

namespace trelvocli {

using trelvo::EngineLoop;
using trelvo::InterruptSignal;
using trelvo::LineSession;

namespace {

// The server a network line is on ("host:port"); nothing for a local device.
std::optional<std::string> serverOf(const std::string& device)
{
    std::string invalid;
    const std::optional<kesto::KLineUrl> url = kesto::KLineUrl::parse(device, invalid);
    return url ? std::optional<std::string>(url->endpoint()) : std::nullopt;
}

// The device a port name reaches, with aliases and links followed, or the server a network
// line is on, so that one line named twice is told as such.
std::string deviceOf(const std::string& port)
{
    const std::string path = kesto::KSerialPort::resolveDevicePath(port);
    if (const std::optional<std::string> server = serverOf(path))
        return *server;
    std::error_code error;
    const std::filesystem::path device = std::filesystem::weakly_canonical(path, error);
    return error || path.empty() ? path : device.string();
}

// One polled line: its session, and whether it is still in the run.
struct PolledLine
{
    std::unique_ptr<LineSession> session;
    bool alive = true;
    unsigned int passesSeen = 0;
    // When the pass under way began: at the end of the search or of the pass before.
    std::chrono::steady_clock::time_point passBegan{};
};

// How often the feeds hear how the store stands.
constexpr auto storeStateInterval = std::chrono::seconds(1);
// What the feeds may take to tell the outside that the logger ends; the database's writer
// has most of the second that ending may take.
constexpr auto feedsEndWait = std::chrono::milliseconds(150);

} // namespace

ExitCode PollCommand::run(CommandLine& args)
{
    const std::optional<RunLimits> limits = RunLimits::read(args);
    if (!limits)
        return ExitCode::Usage;
    const std::optional<LinkOptions> link = LinkArguments::read(args);
    if (!link)
        return ExitCode::Usage;
    // No --port: the stored port.
    kesto::KServiceManager service;
    std::vector<std::string> ports = args.values("port");
    if (ports.empty())
        ports.emplace_back();
    const bool severalLines = ports.size() > 1;
    std::set<std::string> devices;
    for (const std::string& port : ports) {
        const std::string device = deviceOf(port);
        if (!device.empty() && !devices.insert(device).second) {
            std::cerr << "trelvo-cli: --port " << TerminalText::escaped(port)
                      << " names a line given before (" << TerminalText::escaped(device) << ")\n";
            return ExitCode::Usage;
        }
    }
    CsvTarget csv;
    if (!csv.openRequested(args, PollMonitor::csvHeader(severalLines)))
        return ExitCode::OutputUnwritable;
    // Told before the line is used, so that a mistyped target costs no polling.
    const std::string station = args.valueOr("station", trelvo::Station::defaultName());
    PollDatabase database;
    if (const ExitCode opened = database.open(args, station, ports); opened != ExitCode::Success)
        return opened;
    PollFeeds feeds;
    if (const ExitCode opened = feeds.open(args, station, ports); opened != ExitCode::Success)
        return opened;
    TrafficCapture capture;
    if (!capture.open(args))
        return ExitCode::OutputUnwritable;

    // A line that cannot be opened is reported; the others are polled all the same.
    InterruptSignal interrupt;
    std::vector<PolledLine> lines;
    ExitCode lineFailure = ExitCode::Success;
    for (auto& session : LineReport::openAll(ports, *link, interrupt, args, lineFailure))
        lines.push_back({std::move(session)});
    if (lines.empty())
        return lineFailure;

    std::vector<PollMonitor::Line> shown;
    std::vector<ReceiverNetwork*> networks;
    std::vector<LineSession*> sessions;
    for (const PolledLine& line : lines) {
        shown.push_back({line.session->portName(), &line.session->unitLinks()});
        networks.push_back(&line.session->network());
        sessions.push_back(line.session.get());
    }
    if (!capture.watch(sessions, *link))
        return ExitCode::OutputUnwritable;
    PollMonitor monitor(csv.toStandardOutput() ? nullptr : &std::cout, ::isatty(STDOUT_FILENO) == 1,
                        csv.isOpen() ? &csv : nullptr, shown, severalLines);
    // The live table scrolls with the operator's keys.
    std::optional<TerminalKeys> keys;
    if (!csv.toStandardOutput() && ::isatty(STDOUT_FILENO) == 1)
        keys.emplace(STDIN_FILENO);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        LineSession& session = *lines[index].session;
        // Kept first, so that a report shown is a report kept.
        session.onReceiver([&, index](unsigned int unit, const Receiver& receiver) {
            const auto& links = session.unitLinks();
            const UnitLink state = unit >= 1 && unit <= links.size() ? links[unit - 1] : UnitLink{};
            const auto reading = trelvo::UnitReading::fromReceiver(
                trelvo::TimeStamp::readingNow(), station, session.portName(), receiver, state);
            if (!database.keep(reading))
                return;
            monitor.report(index, unit, receiver);
            feeds.unitReported(reading);
        });
        session.onSilentUnit([&, index](unsigned int unit) {
            const auto& links = session.unitLinks();
            const UnitLink state = unit >= 1 && unit <= links.size() ? links[unit - 1] : UnitLink{};
            // An outage is kept too, so that it shows in the table of readings.
            if (!database.keepSilence(station, session.portName(), unit, state))
                return;
            monitor.silent(index, unit);
            if (unit >= 1 && unit <= links.size())
                feeds.unitSilent(session.portName(), unit, state);
        });
        session.onResult([&, index](ReceiverNetwork::RequestResult result) {
            // Ready for the service manager once the first search is done, answered or not.
            if (result == ReceiverNetwork::SearchComplete || result == ReceiverNetwork::NoResponse)
                service.ready();
            if (result != ReceiverNetwork::SearchComplete)
                return;
            lines[index].passesSeen = 0;
            lines[index].passBegan = std::chrono::steady_clock::now();
            monitor.setUnitCount(index, session.unitCount());
            feeds.lineSearched(session.portName(), session.unitCount());
            feeds.lineUp(session.portName(), session.unitCount() > 0);
        });
    }

    EngineLoop loop(networks, interrupt);
    loop.setDeadline(limits->deadline());
    // Silent units are passed by the engine; only an unanswered search ends its work. The
    // line is then searched again, the failed search counting as a pass. A line that stops
    // otherwise or whose device goes away is reported, and the other lines go on.
    const bool reconnect = args.has("reconnect");
    loop.onLineEnd([&](std::size_t index, EngineLoop::End end) {
        PolledLine& line = lines[index];
        feeds.lineUp(line.session->portName(), false);
        if (end == EngineLoop::End::DeviceLost && reconnect) {
            const LineSession& session = *line.session;
            const std::string device = TerminalText::escaped(session.devicePath());
            std::cerr << JournalPriorities::warning();
            if (serverOf(session.devicePath()))
                std::cerr << "trelvo-cli: the line went away (" << device
                          << "): " << session.portError();
            else
                std::cerr << "trelvo-cli: the device went away (" << device << ")";
            std::cerr << "; waiting for " << TerminalText::escaped(session.portName())
                      << " to come back\n";
            return;
        }
        const LineSession::Outcome outcome = end == EngineLoop::End::DeviceLost
                                                 ? LineSession::Outcome::DeviceLost
                                                 : line.session->idleOutcome();
        const ExitCode code = LineReport::outcome(*line.session, outcome);
        if (outcome == LineSession::Outcome::NoResponse) {
            feeds.lineSearched(line.session->portName(), 0);
            monitor.searchFailed(index);
            monitor.passEnded(index);
            if (line.session->beginSearch())
                return;
        }
        line.alive = false;
        if (lineFailure == ExitCode::Success)
            lineFailure = code;
    });
    // Asked before every engine step: finished passes are shown, the operator's keys scroll
    // the table; a failed CSV write or database stops, and so does every live line having done
    // its passes.
    auto storeToldAt = std::chrono::steady_clock::now();
    const auto enough = [&] {
        service.alive();
        if (!database.healthy())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (!feeds.empty() && now - storeToldAt >= storeStateInterval) {
            storeToldAt = now;
            feeds.storeState(database.state());
        }
        // q and Esc end the work as Ctrl-C does.
        if (keys)
            for (const TerminalKeys::Key key : keys->read()) {
                if (key == TerminalKeys::Key::Quit)
                    std::raise(SIGINT);
                else
                    monitor.press(key);
            }
        bool allPassed = true;
        for (std::size_t index = 0; index < lines.size(); ++index) {
            PolledLine& line = lines[index];
            for (; line.passesSeen < line.session->completedPasses(); ++line.passesSeen) {
                monitor.passEnded(index);
                feeds.passEnded(line.session->portName(), now - line.passBegan);
                line.passBegan = now;
            }
            allPassed = allPassed && (!line.alive ||
                                      (limits->passes && monitor.passes(index) >= *limits->passes));
        }
        return !monitor.csvGood() || allPassed;
    };

    if (reconnect)
        loop.onReconnect([&](std::size_t index) {
            LineSession& session = *lines[index].session;
            if (session.open(session.portName()))
                return false;
            const std::optional<std::string> server = serverOf(session.devicePath());
            const std::string device = server ? "connected to " + *server : session.devicePath();
            std::cerr << JournalPriorities::notice()
                      << "trelvo-cli: " << TerminalText::escaped(session.portName()) << " is back ("
                      << TerminalText::escaped(device) << "); searching the line again\n";
            return session.beginSearch();
        });
    for (PolledLine& line : lines) {
        if (!line.session->beginSearch()) {
            lineFailure = LineReport::outcome(*line.session, LineSession::Outcome::Stopped);
            line.alive = false;
        }
    }
    loop.run(enough);
    service.stopping();
    monitor.finish();
    const bool feedsEnded = feeds.ending(std::chrono::steady_clock::now() + feedsEndWait);

    const bool allKept = database.finish();
    const bool captured = capture.finish();
    ExitCode code = monitor.silences() > 0 ? ExitCode::Failure : ExitCode::Success;
    if (!monitor.csvGood()) {
        std::cerr << "trelvo-cli: " << csv.error() << '\n';
        code = ExitCode::OutputUnwritable;
    } else if (!allKept || !captured) {
        code = ExitCode::OutputUnwritable;
    } else if (lineFailure != ExitCode::Success) {
        code = lineFailure;
    }
    // A writer still held by a database that does not answer, or a broker feed by a name
    // lookup, must not hold the end: what the writer did not ship is safe in the spool.
    if (database.writerHeld() || !feedsEnded) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(toInt(code));
    }
    return code;
}

} // namespace trelvocli
