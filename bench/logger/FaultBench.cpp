// Usage: logger-fault-bench [FAULT-SECONDS, how long each fault lasts (default 30)]
// Faults of the database while poll --db keeps ovix-sim lines paced like 19200 baud. Through
// each fault two loggers run, each on a line of its own: the first polls through the fault and
// on after it; the second is ended with Ctrl-C amid the fault and run again with --passes 1
// once the fault is over. Beside them a like line is polled without --db, so that both pass
// times see the same load of the machine. Measured for each fault:
//  - the first line's pass time during the fault against the line polled without --db (goal at
//    most 1.02),
//  - how long Ctrl-C took to end the second logger (goal at most 1 s),
//  - reports lost or duplicated once the fault is over (goal 0), and how long after the fault
//    the first logger had shipped what it showed during it.
// Faults: the PostgreSQL server shut down (across the end of the second logger's run), its
// readings table locked by another connection, the server and its processes stopped with
// SIGSTOP; the readings table of an SQLite file locked by another connection.
#include "LoggerBench.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace loggerbench;

constexpr unsigned int units = 10;
constexpr double passGoal = 1.02;
constexpr double interruptGoalSeconds = 1;
// Amid the fault: long enough for the second logger's writer to be held by it.
constexpr double interruptAt = 2.0 / 3.0;

struct Fault
{
    const char* name;
    // A station name piece, so that loggers of faults that share a database stay apart.
    const char* tag;
    std::string target;
    std::function<void()> begin;
    std::function<void()> end;
};

struct Outcome
{
    double passMs = 0;
    double plainPassMs = 0;
    double interruptSeconds = 0;
    int interruptedExit = -1;
    // From the end of the fault until the first logger had shipped what it showed before it.
    double catchUpSeconds = -1;
    int throughExit = -1;
    int nextRunExit = -1;
    Tally tally;
};

// Waits until done() holds, checking every tenth of a second; false at the deadline.
bool waitFor(const std::function<bool()>& done, Clock::time_point deadline)
{
    for (; !done(); pauseUntil(after(0.1)))
        if (Clock::now() >= deadline)
            return false;
    return true;
}

std::size_t passEnds(const std::string& csv)
{
    const std::vector<Report> shown = shownReports(csv, "", "");
    return static_cast<std::size_t>(std::count_if(
        shown.begin(), shown.end(), [](const Report& report) { return report.unit == units; }));
}

// The three lines of a fault: its first logger's, its second logger's, and the plain poll's.
struct Lines
{
    SimulatedLine through;
    SimulatedLine interrupted;
    SimulatedLine plain;
};

Outcome endure(const BenchFolder& folder, const Lines& lines, const Fault& fault, double seconds)
{
    const std::string throughStation = std::string(fault.tag) + "-through";
    const std::string interruptedStation = std::string(fault.tag) + "-interrupted";
    const auto file = [&](const std::string& station, const char* ending) {
        return folder.file(station + ending);
    };
    const std::string plainCsv = file(std::string(fault.tag) + "-plain", ".csv");
    const auto plain = startLogger(lines.plain.device(), "", "", plainCsv);
    const auto throughLogger =
        startLogger(lines.through.device(), fault.target, throughStation,
                    file(throughStation, ".csv"), {}, file(throughStation, ".err"));
    const auto interruptedLogger =
        startLogger(lines.interrupted.device(), fault.target, interruptedStation,
                    file(interruptedStation, ".csv"), {}, file(interruptedStation, ".err"));
    // The lines past their first pass, and the writers have shipped since.
    if (!waitFor(
            [&] {
                return passEnds(plainCsv) >= 2 && passEnds(file(throughStation, ".csv")) >= 2 &&
                       passEnds(file(interruptedStation, ".csv")) >= 2;
            },
            after(60)))
        throw Failure("the lines were not polled before " + std::string(fault.name));
    pauseUntil(after(2));

    Outcome outcome;
    const Clock::time_point start = Clock::now();
    const double startMs = wallMilliseconds();
    fault.begin();
    pauseUntil(start + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(seconds * interruptAt)));
    interruptedLogger->signal(SIGINT);
    const Clock::time_point sent = Clock::now();
    outcome.interruptedExit = interruptedLogger->exitCodeBy(after(30), "a logger given Ctrl-C");
    outcome.interruptSeconds =
        std::chrono::duration<double>(interruptedLogger->endedAt() - sent).count();
    pauseUntil(start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    const double endMs = wallMilliseconds();
    fault.end();
    plain->signal(SIGINT);
    plain->exitCodeBy(after(30), "poll without --db");

    const Clock::time_point over = Clock::now();
    const auto shippedSoFar = [&] {
        std::vector<Report> shown =
            shownReports(file(throughStation, ".csv"), throughStation, lines.through.device());
        shown.erase(std::remove_if(shown.begin(), shown.end(),
                                   [endMs](const Report& report) { return report.timeMs > endMs; }),
                    shown.end());
        Ledger ledger;
        ledger.add(shown);
        return ledger.against(keptReports(fault.target)).lost == 0;
    };
    if (waitFor(shippedSoFar, after(120)))
        outcome.catchUpSeconds = std::chrono::duration<double>(Clock::now() - over).count();
    throughLogger->signal(SIGINT);
    outcome.throughExit = throughLogger->exitCodeBy(after(30), "a logger given Ctrl-C");
    const auto nextRun = startLogger(lines.interrupted.device(), fault.target, interruptedStation,
                                     file(interruptedStation, "-next.csv"), {"--passes", "1"},
                                     file(interruptedStation, "-next.err"));
    outcome.nextRunExit = nextRun->exitCodeBy(after(60), "a run after Ctrl-C");

    const std::vector<Report> throughShown =
        shownReports(file(throughStation, ".csv"), throughStation, lines.through.device());
    outcome.passMs = passMilliseconds(throughShown, units, startMs, endMs);
    outcome.plainPassMs = passMilliseconds(shownReports(plainCsv, "", ""), units, startMs, endMs);
    Ledger ledger;
    ledger.add(throughShown);
    for (const char* ending : {".csv", "-next.csv"})
        ledger.add(shownReports(file(interruptedStation, ending), interruptedStation,
                                lines.interrupted.device()));
    outcome.tally = ledger.against(keptReports(fault.target));
    return outcome;
}

bool print(const char* name, const Outcome& outcome)
{
    const double ratio = outcome.passMs / outcome.plainPassMs;
    std::printf("%s:\n", name);
    std::printf("  pass during the fault %.1f ms, without --db %.1f ms: ratio %.3f (goal %.2f)\n",
                outcome.passMs, outcome.plainPassMs, ratio, passGoal);
    std::printf("  Ctrl-C amid the fault ended the logger in %.3f s (goal %.0f s), exit code %d\n",
                outcome.interruptSeconds, interruptGoalSeconds, outcome.interruptedExit);
    std::printf("  after the fault: %s\n", outcome.tally.text().c_str());
    std::printf("  the logger polling through shipped its backlog %.1f s after the fault "
                "(-1: not in 120 s) and ended with %d; the run after Ctrl-C ended with %d\n",
                outcome.catchUpSeconds, outcome.throughExit, outcome.nextRunExit);
    return ratio <= passGoal && outcome.interruptSeconds <= interruptGoalSeconds &&
           outcome.tally.met();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Argument> arguments = {{"FAULT-SECONDS", 30, 6, 3600, false}};
    if (!readArguments(argc, argv, arguments))
        return 2;
    const double seconds = arguments[0].value;
    return runBench("logger-fault-bench", [&](const BenchFolder& folder, PostgresCluster& cluster) {
        const Lines lines = {SimulatedLine(folder, units, 1), SimulatedLine(folder, units, 2),
                             SimulatedLine(folder, units, 3)};
        std::printf("poll --db through database faults of %.0f s; ovix-sim lines of %u units "
                    "(paced); load average %.2f\n",
                    seconds, units, loadAverage());

        std::unique_ptr<TableLock> lock;
        const std::string file = folder.file("plant.sqlite");
        const auto lockTable = [&lock](const std::string& target) {
            return [&lock, target] {
                lock = std::make_unique<TableLock>(target);
            };
        };
        const auto unlock = [&lock] {
            lock.reset();
        };
        const Fault faults[] = {
            {"PostgreSQL shut down", "down", cluster.uri(), [&] { cluster.halt(); },
             [&] {
                 cluster.resume();
             }},
            {"PostgreSQL readings table locked (LOCK TABLE ... IN ACCESS EXCLUSIVE MODE)", "locked",
             cluster.uri(), lockTable(cluster.uri()), unlock},
            {"PostgreSQL server stopped (SIGSTOP)", "stopped", cluster.uri(),
             [&] { cluster.freeze(true); },
             [&] {
                 cluster.freeze(false);
             }},
            {"SQLite file locked (BEGIN EXCLUSIVE)", "file-locked", file, lockTable(file), unlock},
        };
        bool met = true;
        for (const Fault& fault : faults)
            met = print(fault.name, endure(folder, lines, fault, seconds)) && met;
        return met ? 0 : 1;
    });
}
