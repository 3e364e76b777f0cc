/*
 * Keeps poll's readings in the --db log. openRequested creates a ReadingLog only when --db is
 * given. record and pump pass work on to that log, and finish flushes it and reports any losses.
 * Each method does nothing while no log is open, so poll can call them whether or not --db was
 * given, but nothing is kept unless openRequested succeeded first.
 */
#include <TrelvoCli/ReadingDatabase.h>
#include <TrelvoCli/ReadingRecorder.h>
#include <TrelvoCli/Station.h>
#include <iostream>

namespace trelvocli {

bool ReadingRecorder::openRequested(const CommandLine& args)
{
    if (!args.has("db"))
        return true;
    // The station name is settled once, before the log opens, so every reading of the run is kept
    // under the same name.
    station_ = Station::fromArguments(args);
    auto log = std::make_unique<ReadingLog>(args.value("db"));
    std::string error;
    if (!log->open(error)) {
        std::cerr << "trelvo-cli: cannot keep readings in "
                  << ReadingDatabase::displayName(args.value("db")) << ": " << error << '\n';
        return false;
    }
    // The log is stored only after it opened, so a failed open leaves log_ null and the later
    // calls do nothing.
    log_ = std::move(log);
    return true;
}

void ReadingRecorder::record(const std::string& port, const Receiver& receiver)
{
    if (log_)
        log_->add(
            UnitReading::fromReceiver(std::chrono::system_clock::now(), station_, port, receiver));
}

void ReadingRecorder::pump()
{
    if (log_)
        log_->pump(ReadingLog::Clock::now());
}

bool ReadingRecorder::finish()
{
    if (!log_)
        return true;
    const bool flushed = log_->flush();
    if (log_->dropped() > 0)
        std::cerr << "trelvo-cli: " << log_->dropped()
                  << " readings were dropped while the database was out of reach\n";
    if (!flushed)
        std::cerr << "trelvo-cli: " << log_->pending()
                  << " readings could not be written: the database is out of reach; check the "
                     "server or file named by --db\n";
    // Success needs both conditions: nothing left pending, and nothing dropped earlier in the run.
    // A final flush that succeeds after earlier drops still returns false.
    return flushed && log_->dropped() == 0;
}

} // namespace trelvocli
