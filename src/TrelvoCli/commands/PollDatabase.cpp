#include <Trelvo/readings/ReadingDatabase.h>
#include <TrelvoCli/commands/PollDatabase.h>
#include <TrelvoCli/output/JournalPriorities.h>
#include <iostream>

namespace trelvocli {

namespace {

// How long the database may fail before the operator is told, and how long the end may wait
// for the writer: Ctrl-C must end the program within a second whatever the database does.
constexpr auto failingTold = std::chrono::seconds(10);
constexpr auto endWait = std::chrono::milliseconds(800);
// A hundred years.
constexpr long long maximumKeepDays = 36500;

} // namespace

ExitCode PollDatabase::open(CommandLine& args, const std::string& station,
                            const std::vector<std::string>& ports)
{
    std::optional<std::chrono::hours> keep;
    if (args.has("keep")) {
        const std::optional<long long> days = args.integer("keep", 1, maximumKeepDays);
        if (!days) {
            std::cerr << "trelvo-cli: " << args.error() << '\n';
            return ExitCode::Usage;
        }
        // A shared server belongs to its owner, who decides what it keeps.
        if (!args.has("db") || trelvo::ReadingDatabase::isServerTarget(args.value("db"))) {
            std::cerr << "trelvo-cli: --keep deletes old readings from an SQLite file given by "
                         "--db; a server's owner decides what it keeps\n";
            return ExitCode::Usage;
        }
        keep = std::chrono::hours(24 * *days);
    }
    if (!args.has("db"))
        return ExitCode::Success;
    shownTarget_ = trelvo::ReadingDatabase::displayName(args.value("db"));
    std::string error;
    if (!recorder_.open(args.value("db"), station, ports, error, keep)) {
        std::cerr << "trelvo-cli: cannot keep readings in " << shownTarget_ << ": " << error
                  << '\n';
        return ExitCode::OutputUnwritable;
    }
    if (recorder_.leftOver() > 0)
        std::cerr << JournalPriorities::notice() << "trelvo-cli: " << recorder_.leftOver()
                  << " readings an earlier run left in its spool go to " << shownTarget_
                  << " first\n";
    return ExitCode::Success;
}

bool PollDatabase::keep(const trelvo::UnitReading& reading)
{
    if (!recorder_.isOpen() || failed_)
        return !failed_;
    std::string error;
    if (recorder_.record(reading, error))
        return true;
    std::cerr << "trelvo-cli: " << error << "; polling stops, nothing kept is lost\n";
    failed_ = true;
    return false;
}

bool PollDatabase::healthy()
{
    if (!recorder_.isOpen() || failed_)
        return !failed_;
    const trelvo::ReadingShipper::Status status = recorder_.status();
    if (status.permanentFailure) {
        std::cerr << "trelvo-cli: cannot keep readings in " << shownTarget_ << ": "
                  << *status.permanentFailure << "; polling stops, the readings so far wait in "
                  << recorder_.spoolPath() << '\n';
        failed_ = true;
        return false;
    }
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
        return true;
    const trelvo::ReadingRecorder::Ending ending =
        recorder_.finish(trelvo::ReadingRecorder::Clock::now() + endWait);
    writerHeld_ = !ending.writerEnded;
    if (ending.permanentFailure && !failed_)
        std::cerr << "trelvo-cli: cannot keep readings in " << shownTarget_ << ": "
                  << *ending.permanentFailure << '\n';
    if (ending.waiting > 0)
        std::cerr << "trelvo-cli: " << ending.waiting << " readings did not reach " << shownTarget_
                  << "; they are kept in " << recorder_.spoolPath()
                  << " and go first on the next run with the same --db, --station and --port\n";
    return ending.waiting == 0 && !ending.permanentFailure && !failed_;
}

} // namespace trelvocli
