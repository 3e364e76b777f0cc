// Usage: logger-kill-bench [KILLS (default 20)] [LATEST-SECONDS of a kill (default 3)] [SEED]
// poll --db killed with SIGKILL at a random moment of its run, again and again, each kill
// followed by a run with --passes 1 and the same target, station and port: every report that
// reached a CSV file must be in the database exactly once (goal: 0 lost, 0 duplicated). An
// SQLite file and a PostgreSQL cluster of the bench's own, side by side. The line is not paced,
// so that a kill mostly finds the writer amid a batch.
#include "LoggerBench.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace loggerbench;

constexpr unsigned int units = 10;
constexpr const char* station = "killed";

struct Outcome
{
    Tally tally;
    // The most shown reports not yet in the database after a next run: a run that ends before
    // it has shipped a large backlog leaves the rest in the spool for the run after it.
    std::size_t worstWaiting = 0;
    int cleanNextRuns = 0;
    int nextRunsWithLeftOvers = 0;
    std::size_t leftOvers = 0;
};

// The count of "N readings an earlier run left in its spool ..." in a next run's stderr; 0
// without that notice.
std::size_t leftOversTold(const std::string& err)
{
    const std::string text = fileText(err);
    const std::size_t notice = text.find(" readings an earlier run left in its spool");
    if (notice == std::string::npos)
        return 0;
    std::size_t digits = notice;
    while (digits > 0 && text[digits - 1] >= '0' && text[digits - 1] <= '9')
        --digits;
    return std::stoul(text.substr(digits, notice - digits));
}

Outcome killAgainAndAgain(const BenchFolder& folder, const SimulatedLine& line,
                          const std::string& target, const std::string& name, int kills,
                          double latest, std::mt19937& random)
{
    std::uniform_real_distribution<double> moment(0, latest);
    Ledger ledger;
    Outcome outcome;
    for (int kill = 1; kill <= kills; ++kill) {
        const std::string run = folder.file(name + "-" + std::to_string(kill));
        {
            const auto killed = startLogger(line.device(), target, station, run + "-killed.csv");
            pauseUntil(after(moment(random)));
            killed->signal(SIGKILL);
            killed->exitCodeBy(after(10), "a killed logger");
        }
        ledger.add(shownReports(run + "-killed.csv", station, line.device()));
        const auto next = startLogger(line.device(), target, station, run + "-next.csv",
                                      {"--passes", "1"}, run + "-next.err");
        if (const int code = next->exitCodeBy(after(60), "a run after a kill"); code == 0)
            ++outcome.cleanNextRuns;
        else
            std::printf("  %s, run after kill %d ended with %d: %s", name.c_str(), kill, code,
                        fileText(run + "-next.err").c_str());
        ledger.add(shownReports(run + "-next.csv", station, line.device()));
        const std::size_t leftOvers = leftOversTold(run + "-next.err");
        outcome.leftOvers += leftOvers;
        outcome.nextRunsWithLeftOvers += leftOvers > 0 ? 1 : 0;
        outcome.tally = ledger.against(keptReports(target));
        outcome.worstWaiting = std::max(outcome.worstWaiting, outcome.tally.lost);
    }
    return outcome;
}

void print(const char* name, int kills, const Outcome& outcome)
{
    std::printf("%-11s %s; not yet kept after a next run, at worst %zu\n", name,
                outcome.tally.text().c_str(), outcome.worstWaiting);
    std::printf("%-11s next runs that ended with 0: %d of %d; %d found %zu readings a killed run "
                "left in the spool\n",
                "", outcome.cleanNextRuns, kills, outcome.nextRunsWithLeftOvers, outcome.leftOvers);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Argument> arguments = {
        {"KILLS", 20, 1, 10000}, {"LATEST-SECONDS", 3, 0.1, 600, false}, {"SEED", 1, 0, 1e9}};
    if (!readArguments(argc, argv, arguments))
        return 2;
    const int kills = static_cast<int>(arguments[0].value);
    const double latest = arguments[1].value;
    const auto seed = static_cast<unsigned int>(arguments[2].value);
    return runBench("logger-kill-bench", [&](const BenchFolder& folder, PostgresCluster& cluster) {
        const SimulatedLine line(folder, units, seed, false);
        std::printf("poll --db killed with SIGKILL 0 to %.1f s after its start, %d times a "
                    "target, each kill followed by a run with --passes 1; ovix-sim, %u units "
                    "without pacing; seed %u, load average %.2f\n",
                    latest, kills, units, seed, loadAverage());
        std::mt19937 random(seed);
        const Outcome file = killAgainAndAgain(folder, line, folder.file("plant.sqlite"), "file",
                                               kills, latest, random);
        print("SQLite", kills, file);
        const Outcome server =
            killAgainAndAgain(folder, line, cluster.uri(), "server", kills, latest, random);
        print("PostgreSQL", kills, server);
        return file.tally.met() && server.tally.met() ? 0 : 1;
    });
}
