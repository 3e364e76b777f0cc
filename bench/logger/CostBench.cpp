// Usage: logger-cost-bench [PASSES (default 20)] [UNITS (default 10)]
// What keeping every report costs an ovix-sim line paced like 19200 baud: the pass time and the
// CPU time (getrusage of the child) of poll --db into an SQLite file and into a PostgreSQL
// database of the bench's own, against poll without --db, the three side by side on like lines
// (goal: pass time at most 1.02), and the fsync and fdatasync calls per report, counted by
// strace -f -c in runs of their own since tracing slows the program.
#include "LoggerBench.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace loggerbench;

constexpr double passGoal = 1.02;

struct Kind
{
    const char* name;
    std::string target;
};

struct Figures
{
    double passMs = 0;
    double cpuSeconds = 0;
    std::size_t reports = 0;
};

// Runs the program to its end, which must be a clean one.
void runToEnd(Process& run, const std::string& err, int passes, const char* what)
{
    if (run.exitCodeBy(after(passes * 60.0 + 60), what) != 0)
        throw Failure(std::string(what) + " failed: " + fileText(err));
}

// "calls (per report)" of fsync and fdatasync in a traced run.
std::string syncs(const BenchFolder& folder, const SimulatedLine& line, const Kind& kind,
                  int passes, const std::string& strace, const std::string& name)
{
    const std::string csv = folder.file(name + "-traced.csv");
    const std::string counts = folder.file(name + "-strace.txt");
    std::vector<std::string> arguments = {
        "-f", "-c", "-o", counts, "-e", "trace=fsync,fdatasync", trelvoCliPath()};
    const std::vector<std::string> poll = pollArguments(line.device(), kind.target, "traced", csv,
                                                        {"--passes", std::to_string(passes)});
    arguments.insert(arguments.end(), poll.begin(), poll.end());
    Process run(strace, arguments, "", folder.file(name + "-traced.err"));
    runToEnd(run, folder.file(name + "-traced.err"), passes, "poll under strace");
    // strace -c: "% time  seconds  usecs/call  calls  [errors]  syscall", a row a call.
    std::istringstream rows(fileText(counts));
    double calls = 0;
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        if (words.size() >= 5 && (words.back() == "fsync" || words.back() == "fdatasync"))
            calls += std::atof(words[3].c_str());
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.0f (%.3f)", calls,
                  calls / static_cast<double>(shownReports(csv, "", "").size()));
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Argument> arguments = {{"PASSES", 20, 3, 100000}, {"UNITS", 10, 1, 255}};
    if (!readArguments(argc, argv, arguments))
        return 2;
    const int passes = static_cast<int>(arguments[0].value);
    const int units = static_cast<int>(arguments[1].value);
    return runBench("logger-cost-bench", [&](const BenchFolder& folder, PostgresCluster& cluster) {
        const std::string strace = programOnPath("strace");
        std::printf("poll of ovix-sim lines of %d units (paced), %d passes, with --db and "
                    "without side by side; load average %.2f\n",
                    units, passes, loadAverage());
        // Side by side, each on a like line of its own, so that all see the same load of the
        // machine. The first is the yardstick of the others.
        const Kind kinds[] = {{"without --db", ""},
                              {"SQLite file", folder.file("plant.sqlite")},
                              {"PostgreSQL", cluster.uri()}};
        const auto file = [&folder](std::size_t index, const char* ending) {
            return folder.file("run" + std::to_string(index) + ending);
        };
        std::vector<std::unique_ptr<SimulatedLine>> lines;
        std::vector<std::unique_ptr<Process>> runs;
        for (std::size_t index = 0; index < std::size(kinds); ++index) {
            lines.push_back(std::make_unique<SimulatedLine>(
                folder, static_cast<unsigned int>(units), static_cast<unsigned int>(index + 1)));
            runs.push_back(startLogger(lines[index]->device(), kinds[index].target, "cost",
                                       file(index, ".csv"), {"--passes", std::to_string(passes)},
                                       file(index, ".err")));
        }
        std::vector<Figures> figures;
        for (std::size_t index = 0; index < std::size(kinds); ++index) {
            runToEnd(*runs[index], file(index, ".err"), passes, "poll");
            const std::vector<Report> shown = shownReports(file(index, ".csv"), "", "");
            figures.push_back({laterPassMilliseconds(shown, lines[index]->units()),
                               runs[index]->cpuSeconds(), shown.size()});
        }
        std::printf("%-13s %9s %7s %8s %7s %8s %28s\n", "", "pass ms", "ratio", "CPU s", "ratio",
                    "reports", "fsync+fdatasync (a report)");
        bool met = true;
        for (std::size_t index = 0; index < std::size(kinds); ++index) {
            const double passRatio = figures[index].passMs / figures.front().passMs;
            met = met && passRatio <= passGoal;
            const std::string synced = strace.empty()
                                           ? "not counted"
                                           : syncs(folder, *lines[index], kinds[index], passes,
                                                   strace, "run" + std::to_string(index));
            std::printf("%-13s %9.1f %7.3f %8.3f %7.2f %8zu %28s\n", kinds[index].name,
                        figures[index].passMs, passRatio, figures[index].cpuSeconds,
                        figures[index].cpuSeconds / figures.front().cpuSeconds,
                        figures[index].reports, synced.c_str());
        }
        std::printf("goal: pass time ratio at most %.2f. The cluster runs with fsync=off: only "
                    "the logger's own syncs are counted.\n",
                    passGoal);
        if (strace.empty())
            std::printf("strace not found, so no syncs were counted. By the settings: the spool "
                        "(WAL, synchronous=NORMAL) syncs only when it checkpoints, every 1000 "
                        "pages; an SQLite target (WAL, synchronous=FULL) once a shipped batch, "
                        "about once a second: some 0.13 syncs a report on a line of 7.5 "
                        "reports a second.\n");
        return met ? 0 : 1;
    });
}
