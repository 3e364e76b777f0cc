// Usage: logger-sharing-bench [SECONDS (default 60)] [LOGGERS (default 8)]
// LOGGERS loggers at once, each polling an ovix-sim line of its own (paced like 19200 baud)
// under a station of its own, all keeping their readings in one SQLite file for SECONDS, then
// all in one PostgreSQL database of the bench's own: each logger's CSV rows against the table
// (goal: 0 lost, 0 duplicated).
#include "LoggerBench.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace loggerbench;

// Every simulated line gets this many units, for both the SQLite run and the PostgreSQL run.
constexpr unsigned int units = 10;

// The result of one run against one target: how the loggers' CSV rows compare with the rows the
// target kept, and how many loggers exited with 0.
struct Outcome
{
    Tally tally;
    std::size_t cleanEnds = 0;
};

// All loggers are started before any is waited on, so they write to the one target at the same
// time. The name prefixes each logger's files, as in "file-station3.csv" and
// "server-station3.csv", so the second run does not overwrite the first run's files.
Outcome shareOneTarget(const BenchFolder& folder,
                       const std::vector<std::unique_ptr<SimulatedLine>>& lines,
                       const std::string& target, const std::string& name, double seconds)
{
    // Station names count from 1, so index 0 becomes "station1".
    const auto station = [](std::size_t index) {
        return "station" + std::to_string(index + 1);
    };
    const auto file = [&](std::size_t index, const char* ending) {
        return folder.file(name + "-" + station(index) + ending);
    };
    std::vector<std::unique_ptr<Process>> loggers;
    for (std::size_t index = 0; index < lines.size(); ++index)
        loggers.push_back(startLogger(lines[index]->device(), target, station(index),
                                      file(index, ".csv"), {"--duration", std::to_string(seconds)},
                                      file(index, ".err")));
    Outcome outcome;
    Ledger ledger;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // Loggers are waited on in start order, so a slow early logger delays the collecting of
        // the later ones but not their running.
        const int code = loggers[index]->exitCodeBy(after(seconds + 60), "a logger");
        // A nonzero exit does not end the run: the logger's .err text is printed, and its CSV is
        // still added to the ledger.
        if (code == 0)
            ++outcome.cleanEnds;
        else
            std::printf("  %s ended with %d: %s", station(index).c_str(), code,
                        fileText(file(index, ".err")).c_str());
        // Each logger's rows are keyed by its station and device, so every line's readings are
        // counted apart.
        ledger.add(shownReports(file(index, ".csv"), station(index), lines[index]->device()));
    }
    // The target is compared only after every logger has been waited on, so it holds every row it
    // will get.
    outcome.tally = ledger.against(keptReports(target));
    return outcome;
}

void print(const char* name, std::size_t loggers, double seconds, const Outcome& outcome)
{
    // The rate is the sum of all loggers' shown reports divided by the full run length.
    std::printf("%-11s %s; %.1f reports/s together; loggers that ended with 0: %zu of %zu\n", name,
                outcome.tally.text().c_str(), static_cast<double>(outcome.tally.shown) / seconds,
                outcome.cleanEnds, loggers);
}

} // namespace

int main(int argc, char** argv)
{
    // The defaults match the usage line, and both arguments must be at least 2.
    std::vector<Argument> arguments = {{"SECONDS", 60, 2, 86400, false}, {"LOGGERS", 8, 2, 32}};
    // Bad arguments return 2, which keeps them apart from 1 for a missed goal.
    if (!readArguments(argc, argv, arguments))
        return 2;
    const double seconds = arguments[0].value;
    const int loggerCount = static_cast<int>(arguments[1].value);
    return runBench("logger-sharing-bench", [&](const BenchFolder& folder,
                                                PostgresCluster& cluster) {
        // The lines are made once and used for both runs, so SQLite and PostgreSQL are fed by the
        // same simulated devices.
        std::vector<std::unique_ptr<SimulatedLine>> lines;
        for (int index = 0; index < loggerCount; ++index)
            lines.push_back(std::make_unique<SimulatedLine>(folder, units,
                                                            static_cast<unsigned int>(index + 1)));
        std::printf("%d loggers at once into one target for %.0f s, each on an ovix-sim line of "
                    "%u units (paced) under a station of its own; load average %.2f\n",
                    loggerCount, seconds, units, loadAverage());
        const std::size_t loggers = lines.size();
        // The two runs follow one another, so the bench takes about twice SECONDS plus the waits.
        const Outcome file =
            shareOneTarget(folder, lines, folder.file("plant.sqlite"), "file", seconds);
        print("SQLite", loggers, seconds, file);
        const Outcome server = shareOneTarget(folder, lines, cluster.uri(), "server", seconds);
        print("PostgreSQL", loggers, seconds, server);
        // Success needs both tallies to meet their goal and every logger in both runs to end with
        // 0; anything else returns 1.
        const bool met = file.tally.met() && server.tally.met() && file.cleanEnds == loggers &&
                         server.cleanEnds == loggers;
        return met ? 0 : 1;
    });
}
