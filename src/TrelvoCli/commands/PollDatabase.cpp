/*
 * Wraps a ReadingRecorder for poll's --db and reports its troubles on stderr. open() runs once,
 * keep() and keepSilence() run for each report, healthy() and state() run between engine steps,
 * and finish() runs at the end, after which writerHeld() is read. failed_ latches: once set, keep,
 * keepSilence and healthy return false without touching the recorder, and finish returns false.
 * offline_ is shared by keep and keepSilence, so each stretch of silence of a unit gives one row.
 */
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/commands/PollDatabase.h>
#include <TrelvoCli/output/JournalPriorities.h>
#include <iostream>

namespace trelvocli {

namespace {

// How long the database may fail before the operator is told, and how long the end may wait
// for the writer: Ctrl-C must end the program within a second whatever the database does.
constexpr auto failingTold = std::chrono::seconds(10);
// 800 ms leaves room within the one second that Ctrl-C may take.
constexpr auto endWait = std::chrono::milliseconds(800);

} // namespace

ExitCode PollDatabase::open(const std::optional<std::string>& target,
                            std::optional<std::chrono::hours> keep, const std::string& station,
                            const std::vector<std::string>& ports)
{
    // Without a target the recorder stays closed; every later call then sees !isOpen() and
    // succeeds.
    if (!target)
        return ExitCode::Success;
    // Set before the progress callback can run, so that its messages name the target.
    shownTarget_ = trelvo::ReadingDatabase::displayName(*target);
    std::string error;
    const auto progress = [this](const std::string& step) {
        std::cerr << JournalPriorities::notice() << "trelvo-cli: " << shownTarget_ << ": " << step
                  << '\n';
    };
    if (!recorder_.open(*target, station, ports, error, keep, progress)) {
        std::cerr << "trelvo-cli: cannot keep readings in " << shownTarget_ << ": " << error
                  << '\n';
        return ExitCode::OutputUnwritable;
    }
    // When a fallback reason is given, the readings go through the spool file, and the operator is
    // told why.
    if (const auto& fallback = recorder_.spoolFallback())
        std::cerr << JournalPriorities::notice() << "trelvo-cli: the readings wait in "
                  << recorder_.spoolPath() << " on their way, since " << *fallback << '\n';
    tellLeftovers();
    return ExitCode::Success;
}

void PollDatabase::tellLeftovers()
{
    if (recorder_.leftOver() > 0)
        std::cerr << JournalPriorities::notice() << "trelvo-cli: " << recorder_.leftOver()
                  << " readings an earlier run left go to " << shownTarget_ << " first\n";
    // Only leftovers that this run refuses and that hold readings are warned about.
    for (const trelvo::ReadingSpool::Leftover& leftover : recorder_.leftovers())
        if (leftover.refusal && leftover.readings > 0)
            std::cerr << JournalPriorities::warning() << "trelvo-cli: " << leftover.readings
                      << " readings for " << shownTarget_ << " wait in " << leftover.path
                      << ", which this run cannot take over: " << *leftover.refusal << '\n';
}

bool PollDatabase::keep(const trelvo::UnitReading& reading)
{
    // Closed or already failed: nothing is recorded, the result being true without --db and false
    // after a failure.
    if (!recorder_.isOpen() || failed_)
        return !failed_;
    // Erased before recording, so that a unit answering again gets a fresh offline row the next
    // time it falls silent.
    offline_.erase({reading.port, reading.unit});
    std::string error;
    if (recorder_.record(reading, error))
        return true;
    std::cerr << "trelvo-cli: " << error << "; polling stops, nothing kept is lost\n";
    // Latching here makes every later keep, keepSilence and healthy call return false.
    failed_ = true;
    return false;
}

bool PollDatabase::keepSilence(const std::string& station, const std::string& port,
                               unsigned int unit, const UnitLink& link, trelvo::ReadingTime when)
{
    // A unit already marked offline adds no row: a unit silent for ten passes in a row is kept
    // once.
    if (!recorder_.isOpen() || failed_ || offline_.count({port, unit}) > 0)
        return !failed_;
    if (!keep(trelvo::UnitReading::linkChange(when, station, port, unit, link)))
        return false;
    // Marked only after its row was kept.
    offline_.insert({port, unit});
    return true;
}

void PollDatabase::tellNotices()
{
    for (const std::string& notice : recorder_.takeNotices())
        std::cerr << JournalPriorities::warning() << "trelvo-cli: " << notice << '\n';
}

bool PollDatabase::healthy()
{
    if (!recorder_.isOpen() || failed_)
        return !failed_;
    // Notices are flushed first, so they are printed even when a failure is reported next.
    tellNotices();
    const trelvo::ReadingShipper::Status status = recorder_.status();
    // A permanent failure stops the polling through enough() in the poll loop; the spool still
    // holds what was read.
    if (status.permanentFailure) {
        std::cerr << "trelvo-cli: " << *status.permanentFailure
                  << "; polling stops, the readings so far wait in " << recorder_.spoolPath()
                  << '\n';
        failed_ = true;
        return false;
    }
    // A passing failure is told once it has lasted 10 s. If failing since t=0, checks at t=5 are
    // quiet, t=10 warns, and t=11 stays quiet. Once the failure clears the flag resets, so a later
    // outage is told again.
    if (status.passingFailure &&
        trelvo::ReadingShipper::Clock::now() - status.failingSince >= failingTold) {
        if (!failingTold_)
            std::cerr << JournalPriorities::warning() << "trelvo-cli: " << shownTarget_
                      << " is out of reach (" << *status.passingFailure
                      << "); trying again, the readings are kept in the spool meanwhile\n";
        failingTold_ = true;
    } else if (!status.passingFailure) {
        failingTold_ = false;
    }
    return true;
}

trelvo::StoreState PollDatabase::state()
{
    trelvo::StoreState state;
    // A closed recorder gives a default StoreState, with databaseGiven left at its default.
    if (!recorder_.isOpen())
        return state;
    const trelvo::ReadingShipper::Status status = recorder_.status();
    state.kept = recorder_.recorded();
    state.waiting = recorder_.waiting();
    state.databaseGiven = true;
    state.databaseUp = !status.passingFailure && !status.permanentFailure;
    return state;
}

bool PollDatabase::finish()
{
    if (!recorder_.isOpen())
        return !failed_;
    const trelvo::ReadingRecorder::Ending ending =
        recorder_.finish(trelvo::ReadingRecorder::Clock::now() + endWait);
    // The only place writerHeld_ is set; it stays false when finish returns early.
    writerHeld_ = !ending.writerEnded;
    tellNotices();
    // When failed_ is already set, the reason was printed when polling stopped.
    if (ending.permanentFailure && !failed_)
        std::cerr << "trelvo-cli: " << *ending.permanentFailure << '\n';
    // An empty waiting means the spool could not be read. The return below then fails, because the
    // optional tests false. A waiting of 0 still succeeds.
    if (!ending.waiting)
        std::cerr << "trelvo-cli: the spool " << recorder_.spoolPath()
                  << " cannot be read; the readings in it are not lost, but this run cannot "
                     "tell how many\n";
    else if (*ending.waiting > 0)
        std::cerr << JournalPriorities::notice() << "trelvo-cli: " << *ending.waiting
                  << " readings have not reached " << shownTarget_ << " yet; they are kept in "
                  << recorder_.spoolPath()
                  << " and go first on the next run with the same --db and --station\n";
    // A reading in the spool is kept: only one that could not be kept, or a failure that
    // stopped the polling, makes the end a failure.
    return !failed_ && !ending.permanentFailure && ending.waiting;
}

} // namespace trelvocli
