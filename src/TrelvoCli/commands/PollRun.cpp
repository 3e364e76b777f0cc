#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/commands/PollRun.h>
#include <TrelvoCli/output/JournalPriorities.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <kesto/KLineUrl.h>
#include <unistd.h>

namespace trelvocli {

using trelvo::EngineLoop;
using trelvo::LineSession;

namespace {

// How often the feeds hear how the store stands.
constexpr auto storeStateInterval = std::chrono::seconds(1);
// What the feeds may take to tell the outside that the logger ends; the database's writer
// has most of the second that ending may take.
constexpr auto feedsEndWait = std::chrono::milliseconds(150);

// A network line is told with the server's reason, a device by its path.
void tellLineAway(const LineSession& session)
{
    const std::string device = TerminalText::escaped(session.devicePath());
    std::cerr << JournalPriorities::warning();
    if (kesto::KLineUrl::serverOf(session.devicePath()))
        std::cerr << "trelvo-cli: the line went away (" << device << "): " << session.portError();
    else
        std::cerr << "trelvo-cli: the device went away (" << device << ")";
    std::cerr << "; waiting for " << TerminalText::escaped(session.portName()) << " to come back\n";
}

UnitLink linkOf(const LineSession& session, unsigned int unit)
{
    const auto& links = session.unitLinks();
    return unit >= 1 && unit <= links.size() ? links[unit - 1] : UnitLink{};
}

} // namespace

PollRun::PollRun(const PollOptions& options)
    : options_(options), storeToldAt_(std::chrono::steady_clock::now())
{}

ExitCode PollRun::run()
{
    if (const ExitCode opened = openOutputs(); opened != ExitCode::Success)
        return opened;
    if (const ExitCode opened = openLines(); opened != ExitCode::Success)
        return opened;
    EngineLoop loop(networks(), interrupt_);
    loop.setDeadline(options_.limits.deadline());
    loop.onLineEnd([this](std::size_t index, EngineLoop::End end) { lineEnded(index, end); });
    if (options_.reconnect)
        loop.onReconnect([this](std::size_t index) { return lineBack(index); });
    beginSearches();
    loop.run([this] { return enough(); });
    return finish();
}

// Told before the line is used, so that a mistyped target costs no polling.
ExitCode PollRun::openOutputs()
{
    if (!csv_.openRequested(options_.csv, PollMonitor::csvHeader()))
        return ExitCode::OutputUnwritable;
    if (const ExitCode opened =
            database_.open(options_.database, options_.keep, options_.station, options_.ports);
        opened != ExitCode::Success)
        return opened;
    if (const ExitCode opened = feeds_.open(options_); opened != ExitCode::Success)
        return opened;
    return capture_.open(options_.pcap) ? ExitCode::Success : ExitCode::OutputUnwritable;
}

// A line that cannot be opened is reported; the others are polled all the same.
ExitCode PollRun::openLines()
{
    for (auto& session : LineReport::openAll(options_.ports, options_.link, interrupt_,
                                             options_.verbose, lineFailure_))
        lines_.push_back({std::move(session)});
    if (lines_.empty())
        return lineFailure_;
    feeds_.linesOpen();
    std::vector<LineSession*> sessions;
    for (const PolledLine& line : lines_)
        sessions.push_back(line.session.get());
    if (!capture_.watch(sessions, options_.link))
        return ExitCode::OutputUnwritable;
    showLines();
    for (std::size_t index = 0; index < lines_.size(); ++index)
        follow(index);
    return ExitCode::Success;
}

void PollRun::showLines()
{
    std::vector<PollMonitor::Line> shown;
    for (const PolledLine& line : lines_)
        shown.push_back({line.session->portName(), &line.session->unitLinks()});
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    monitor_.emplace(csv_.toStandardOutput() ? nullptr : &std::cout, terminal,
                     csv_.isOpen() ? &csv_ : nullptr, shown, options_.ports.size() > 1,
                     options_.station);
    if (!csv_.toStandardOutput() && terminal)
        keys_.emplace(STDIN_FILENO);
}

std::vector<ReceiverNetwork*> PollRun::networks() const
{
    std::vector<ReceiverNetwork*> networks;
    for (const PolledLine& line : lines_)
        networks.push_back(&line.session->network());
    return networks;
}

void PollRun::follow(std::size_t index)
{
    LineSession& session = *lines_[index].session;
    // Kept first, so that a report shown is a report kept.
    session.onReceiver([this, index, &session](unsigned int unit, const Receiver& receiver) {
        const auto reading =
            trelvo::UnitReading::fromReceiver(trelvo::TimeStamp::readingNow(), options_.station,
                                              session.portName(), receiver, linkOf(session, unit));
        if (!database_.keep(reading))
            return;
        monitor_->report(index, unit, receiver, reading.time);
        feeds_.unitReported(reading);
    });
    session.onSilentUnit([this, index, &session](unsigned int unit) {
        const UnitLink link = linkOf(session, unit);
        const trelvo::ReadingTime now = trelvo::TimeStamp::readingNow();
        // An outage is kept too, so that it shows in the table of readings.
        if (!database_.keepSilence(options_.station, session.portName(), unit, link, now))
            return;
        monitor_->silent(index, unit, now);
        if (unit >= 1 && unit <= session.unitLinks().size())
            feeds_.unitSilent(session.portName(), unit, link);
    });
    session.onResult([this, index](ReceiverNetwork::RequestResult result) {
        // Ready for the service manager once the first search is done, answered or not.
        if (result == ReceiverNetwork::SearchComplete || result == ReceiverNetwork::NoResponse)
            service_.ready();
        if (result == ReceiverNetwork::SearchComplete)
            lineSearched(index);
    });
}

void PollRun::lineSearched(std::size_t index)
{
    PolledLine& line = lines_[index];
    line.passesSeen = 0;
    line.passBegan = std::chrono::steady_clock::now();
    const unsigned int units = line.session->unitCount();
    monitor_->setUnitCount(index, units);
    feeds_.lineSearched(line.session->portName(), units);
    feeds_.lineUp(line.session->portName(), units > 0);
}

// Silent units are passed by the engine; only an unanswered search ends its work. The line is
// then searched again, the failed search counting as a pass. A line that stops otherwise or
// whose device goes away is reported, and the other lines go on.
void PollRun::lineEnded(std::size_t index, EngineLoop::End end)
{
    PolledLine& line = lines_[index];
    LineSession& session = *line.session;
    feeds_.lineUp(session.portName(), false);
    if (end == EngineLoop::End::DeviceLost && options_.reconnect) {
        tellLineAway(session);
        return;
    }
    const LineSession::Outcome outcome = LineReport::outcomeOf(session, end);
    const ExitCode code = LineReport::outcome(session, outcome);
    if (outcome == LineSession::Outcome::NoResponse) {
        feeds_.lineSearched(session.portName(), 0);
        monitor_->searchFailed(index);
        monitor_->passEnded(index);
        if (session.beginSearch())
            return;
    }
    line.alive = false;
    if (lineFailure_ == ExitCode::Success)
        lineFailure_ = code;
}

bool PollRun::lineBack(std::size_t index)
{
    LineSession& session = *lines_[index].session;
    if (session.open(session.portName()))
        return false;
    const std::optional<std::string> server = kesto::KLineUrl::serverOf(session.devicePath());
    const std::string device = server ? "connected to " + *server : session.devicePath();
    std::cerr << JournalPriorities::notice()
              << "trelvo-cli: " << TerminalText::escaped(session.portName()) << " is back ("
              << TerminalText::escaped(device) << "); searching the line again\n";
    return session.beginSearch();
}

void PollRun::beginSearches()
{
    for (PolledLine& line : lines_)
        line.alive = LineReport::beginSearch(*line.session, lineFailure_);
}

// Finished passes are shown, the operator's keys scroll the table; a failed CSV write or
// database stops, and so does every live line having done its passes.
bool PollRun::enough()
{
    service_.alive();
    if (!database_.healthy())
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (!feeds_.empty() && now - storeToldAt_ >= storeStateInterval) {
        storeToldAt_ = now;
        feeds_.storeState(database_.state());
    }
    readKeys();
    const bool allPassed = countPasses(now);
    return !monitor_->csvGood() || allPassed;
}

// q and Esc end the work as Ctrl-C does.
void PollRun::readKeys()
{
    if (!keys_)
        return;
    for (const TerminalKeys::Key key : keys_->read()) {
        if (key == TerminalKeys::Key::Quit)
            std::raise(SIGINT);
        else
            monitor_->press(key);
    }
}

bool PollRun::countPasses(std::chrono::steady_clock::time_point now)
{
    const std::optional<long long>& passes = options_.limits.passes;
    bool allPassed = true;
    for (std::size_t index = 0; index < lines_.size(); ++index) {
        PolledLine& line = lines_[index];
        for (; line.passesSeen < line.session->completedPasses(); ++line.passesSeen) {
            monitor_->passEnded(index);
            feeds_.passEnded(line.session->portName(), now - line.passBegan);
            line.passBegan = now;
        }
        allPassed = allPassed && (!line.alive || (passes && monitor_->passes(index) >= *passes));
    }
    return allPassed;
}

ExitCode PollRun::finish()
{
    service_.stopping();
    monitor_->finish();
    const bool feedsEnded = feeds_.ending(std::chrono::steady_clock::now() + feedsEndWait);
    const bool allKept = database_.finish();
    const bool captured = capture_.finish();
    ExitCode code = monitor_->silences() > 0 ? ExitCode::Failure : ExitCode::Success;
    if (!monitor_->csvGood()) {
        std::cerr << "trelvo-cli: " << csv_.error() << '\n';
        code = ExitCode::OutputUnwritable;
    } else if (!allKept || !captured) {
        code = ExitCode::OutputUnwritable;
    } else if (lineFailure_ != ExitCode::Success) {
        code = lineFailure_;
    }
    // A writer still held by a database that does not answer, or a broker feed by a name
    // lookup, must not hold the end: what the writer did not ship is safe in the spool.
    if (database_.writerHeld() || !feedsEnded) {
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(toInt(code));
    }
    return code;
}

} // namespace trelvocli
