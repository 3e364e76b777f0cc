// trelvo-cli poll on a line that is not clean, measured against the line's own limit (eight
// exchanges of 2 x 16 characters at 19200 baud per unit, 133.3 ms; one exchange for a unit that
// stays silent), with the default options (the time-out learnt from the line) side by side with
// fixed time-outs of 1000 and 50 ms, and against a clean line of this machine:
//  1. ten units, 2 % of the answers dropped; then unit 5 silent; then both;
//  2. a slow device whose answers start up to 300 ms late: answers lost against the fixed
//     1000 ms;
//  3. 255 units: bytes written and CPU spent per pass by the live table on a terminal,
//     against the same run writing CSV.
#include "IsoStamp.h"

#include <ChildRun.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <kesto/KFileDescriptor.h>
#include <map>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// One exchange at 19200 baud: a request and its answer of 16 characters of ten bits.
constexpr double exchangeMs = 2 * 16 * 10 * 1000.0 / 19200;

// Runs trelvo-cli against a fresh ovix-sim with the given options and hands over its output.
ChildRun pollSimulated(const std::vector<std::string>& simulatorOptions,
                       std::vector<std::string> pollOptions)
{
    ChildRun poll;
    ChildRun::run(
        OVIX_SIM_PATH, simulatorOptions,
        [&](pid_t simulator, const std::string& out) {
            if (poll.exitCode != -1 || out.find('\n') == std::string::npos)
                return;
            pollOptions.insert(pollOptions.begin(),
                               {"poll", "--port", out.substr(0, out.find('\n'))});
            poll = ChildRun::run(TRELVO_CLI_PATH, pollOptions, {}, 3600);
            ::kill(simulator, SIGTERM);
        },
        3600);
    return poll;
}

struct Row
{
    double time = 0;
    int unit = 0;
    bool online = false;
    long long answers = 0;
    long long retries = 0;
    long long timeOuts = 0;
};

// The CSV rows of poll: time, unit, the online column and the unit's answers, retries and
// time-outs so far.
std::vector<Row> rowsOf(const std::string& csv)
{
    std::vector<Row> rows;
    std::istringstream lines(csv);
    std::string line;
    const auto split = [](const std::string& text) {
        std::vector<std::string> fields;
        std::istringstream cells(text);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        return fields;
    };
    std::getline(lines, line);
    const std::vector<std::string> header = split(line);
    const auto at = [&header](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    while (std::getline(lines, line)) {
        const std::vector<std::string> fields = split(line);
        if (fields.size() < header.size())
            continue;
        rows.push_back({stampMilliseconds(fields[at("time")]),
                        std::atoi(fields[at("unit")].c_str()), fields[at("online")] == "1",
                        std::atoll(fields[at("answers")].c_str()),
                        std::atoll(fields[at("retries")].c_str()),
                        std::atoll(fields[at("timeOuts")].c_str())});
    }
    return rows;
}

// Pass ends: the time of each row of the last unit.
std::vector<double> passEnds(const std::vector<Row>& rows, int units)
{
    std::vector<double> ends;
    for (const Row& row : rows) {
        if (row.unit == units)
            ends.push_back(row.time);
    }
    return ends;
}

// What a poll of the line did, from its CSV rows.
struct Passes
{
    // Milliseconds per later pass (the first also reads the configuration registers).
    double passMs = 0;
    std::size_t passes = 0;
    // Answers used, and answers lost (asked again, or given up), summed over the units.
    long long answers = 0;
    long long lost = 0;
};

Passes measured(const std::vector<std::string>& simulatorOptions, const std::string& timeout,
                double seconds, int units)
{
    std::vector<std::string> pollOptions = {"--duration", std::to_string(seconds), "--csv", "-"};
    if (!timeout.empty())
        pollOptions.insert(pollOptions.end(), {"--timeout", timeout});
    const ChildRun run = pollSimulated(simulatorOptions, pollOptions);
    const std::vector<Row> rows = rowsOf(run.out);
    const std::vector<double> ends = passEnds(rows, units);
    Passes result;
    result.passes = ends.size();
    if (ends.size() >= 2)
        result.passMs = (ends.back() - ends.front()) / static_cast<double>(ends.size() - 1);
    // The last row of each unit holds its totals.
    std::map<int, std::pair<long long, long long>> totals;
    for (const Row& row : rows)
        totals[row.unit] = {row.answers, row.retries + row.timeOuts};
    for (const auto& [unit, counts] : totals) {
        result.answers += counts.first;
        result.lost += counts.second;
    }
    if (ends.size() < 3)
        std::printf("  too few passes with --timeout '%s': %s\n", timeout.c_str(), run.err.c_str());
    return result;
}

// The line's limit for a pass: eight exchanges per unit that answers, and for a silent one the
// time its request and an answer would have taken.
double lineLimit(int answering, int silent)
{
    return answering * 8 * exchangeMs + silent * exchangeMs;
}

// Default options (the time-out learnt from the line) side by side with fixed time-outs. The
// last column divides by a clean line's ratio measured in the same run: what the faults cost
// beyond this machine's own latency on a pseudo-terminal.
void sideBySide(const char* title, const std::vector<std::string>& simulatorOptions, double seconds,
                int units, int silent, double cleanRatio)
{
    std::printf("%s, %.0f s each:\n", title, seconds);
    const double limit = lineLimit(units - silent, silent);
    for (const std::string timeout : {"", "1000", "50"}) {
        const Passes result = measured(simulatorOptions, timeout, seconds, units);
        std::printf("  %-14s %3zu passes, later pass %6.0f ms, ratio to the line limit (%.0f ms) "
                    "%.2f (%.2f of a clean line's); answers lost %lld of %lld\n",
                    timeout.empty() ? "default" : ("--timeout " + timeout).c_str(), result.passes,
                    result.passMs, limit, result.passMs / limit, result.passMs / limit / cleanRatio,
                    result.lost, result.answers + result.lost);
    }
}

struct Output
{
    std::size_t bytes = 0;
    double cpuSeconds = 0;
    int exitCode = -1;
};

// trelvo-cli with its stdout on a terminal (a pseudo-terminal of 50 rows) or on a pipe.
Output pollTo(bool terminal, const std::string& device, int passes)
{
    int reader = -1;
    int writer = -1;
    if (terminal) {
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 160;
        if (::openpty(&reader, &writer, nullptr, nullptr, &size) != 0)
            return {};
    } else {
        int ends[2];
        if (::pipe(ends) != 0)
            return {};
        reader = ends[0];
        writer = ends[1];
    }
    kesto::KFileDescriptor readEnd(reader);
    kesto::KFileDescriptor writeEnd(writer);
    std::vector<std::string> words = {TRELVO_CLI_PATH, "poll",     "--port",
                                      device,          "--passes", std::to_string(passes)};
    if (!terminal)
        words.insert(words.end(), {"--csv", "-"});
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, reader);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    writeEnd.reset();
    if (spawned != 0)
        return {};
    Output output;
    char buffer[65536];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
        output.bytes += static_cast<std::size_t>(got);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    output.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return output;
}

void liveTable()
{
    const int passes = 5;
    Output live;
    Output csv;
    ChildRun::run(
        OVIX_SIM_PATH, {"--units", "255", "--no-pacing"},
        [&](pid_t simulator, const std::string& out) {
            if (live.exitCode != -1 || out.find('\n') == std::string::npos)
                return;
            const std::string device = out.substr(0, out.find('\n'));
            live = pollTo(true, device, passes);
            csv = pollTo(false, device, passes);
            ::kill(simulator, SIGTERM);
        },
        3600);
    if (live.exitCode != 0 || csv.exitCode != 0) {
        std::printf("  failed (exit %d and %d)\n", live.exitCode, csv.exitCode);
        return;
    }
    std::printf("  live table: %.0f bytes and %.1f ms CPU per pass; --csv -: %.0f bytes and "
                "%.1f ms CPU per pass; ratio %.2f in bytes, %.2f in CPU\n",
                static_cast<double>(live.bytes) / passes, live.cpuSeconds * 1000 / passes,
                static_cast<double>(csv.bytes) / passes, csv.cpuSeconds * 1000 / passes,
                static_cast<double>(live.bytes) / static_cast<double>(csv.bytes),
                live.cpuSeconds / csv.cpuSeconds);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    if (seconds < 5) {
        std::fprintf(stderr, "usage: noisy-line-bench [SECONDS of each run, from 5]\n");
        return 2;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "noisy-line-bench-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    ::setenv("TRELVO_DATA_DIR", folder.c_str(), 1);
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("trelvo-cli poll against ovix-sim, load average %.2f\n", load[0]);
    const Passes clean = measured({"--units", "10"}, "", seconds, 10);
    const double cleanRatio = clean.passMs / lineLimit(10, 0);
    std::printf("10 units, a clean line, %.0f s: later pass %.0f ms, ratio to the line limit "
                "%.2f\n",
                seconds, clean.passMs, cleanRatio);
    sideBySide("10 units, 2 % of answers dropped", {"--units", "10", "--fault", "drop=0.02"},
               seconds, 10, 0, cleanRatio);
    sideBySide("10 units, unit 5 silent", {"--units", "10", "--fault", "dead=5"}, seconds, 10, 1,
               cleanRatio);
    sideBySide("10 units, 2 % of answers dropped and unit 5 silent",
               {"--units", "10", "--fault", "drop=0.02,dead=5"}, seconds, 10, 1, cleanRatio);
    // Answers start up to 300 ms late: every loss here is a time-out too short for the device.
    sideBySide("5 units answering up to 300 ms late", {"--units", "5", "--fault", "slow=300"},
               seconds * 2, 5, 0, cleanRatio);
    std::printf("255 units without pacing, 5 passes:\n");
    liveTable();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
