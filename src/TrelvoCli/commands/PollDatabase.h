#pragma once

#include <Trelvo/feeds/PlantFeed.h>
#include <Trelvo/readings/ReadingRecorder.h>
#include <TrelvoCli/commandline/ExitCode.h>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelvocli {

// poll's --db, as the operator sees it: every report is kept before it is shown, and what goes
// wrong with the database is told on stderr in the operator's terms. Without --db it keeps
// nothing and never fails.
class PollDatabase
{
public:
    // Opens the target of --db, if given, under the station's name for these ports, keeping
    // readings for keep when given. OutputUnwritable, with the reason on stderr, when the
    // target cannot be used.
    ExitCode open(const std::optional<std::string>& target, std::optional<std::chrono::hours> keep,
                  const std::string& station, const std::vector<std::string>& ports);
    // Keeps the reading; false, with the reason on stderr, when it could not be kept.
    bool keep(const trelvo::UnitReading& reading);
    // A unit passed because it stayed silent: the first time since it last answered, its
    // going offline is kept as a row of its own. False as keep().
    bool keepSilence(const std::string& station, const std::string& port, unsigned int unit,
                     const UnitLink& link, trelvo::ReadingTime when);
    // What was kept and what waits for the database.
    trelvo::StoreState state();
    // Between engine steps: false, with the reason on stderr, once the database has failed in
    // a way that waiting does not mend. A database failing for a while is told once.
    bool healthy();
    // Ships what it can within a second and tells what is left; true when every reading shown
    // is kept, in the database or in the spool for the next run.
    bool finish();
    // After finish(): the writer is still held by the database, so the program must end
    // without waiting for it.
    bool writerHeld() const { return writerHeld_; }

private:
    void tellLeftovers();
    void tellNotices();

    trelvo::ReadingRecorder recorder_;
    // The units whose going offline has been kept, by port and unit.
    std::set<std::pair<std::string, unsigned int>> offline_;
    std::string shownTarget_;
    bool failingTold_ = false;
    bool failed_ = false;
    bool writerHeld_ = false;
};

} // namespace trelvocli
