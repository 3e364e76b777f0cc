// trelvo-cli poll on a line that is not clean, measured against the line's own limit:
//  1. ten units, 2 % of the answers dropped: is every unit read in every pass, and what does a
//     later pass cost per unit (the line limit is 133.3 ms: eight exchanges of 2 x 16
//     characters at 19200 baud)?
//  2. ten units, unit 5 silent: are units 6-10 read in every pass, and how long is a pass
//     against nine units' time plus the silent unit's time-outs?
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

constexpr double lineLimitMs = 8 * 2 * 16 * 10 * 1000.0 / 19200;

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
};

// The CSV rows of poll: time, unit and the online column.
std::vector<Row> rowsOf(const std::string& csv)
{
    std::vector<Row> rows;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line); // header
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        if (fields.size() < 15)
            continue;
        rows.push_back(
            {stampMilliseconds(fields[0]), std::atoi(fields[1].c_str()), fields[14] == "1"});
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

void droppedAnswers(double seconds, const std::string& timeout)
{
    const ChildRun run =
        pollSimulated({"--units", "10", "--fault", "drop=0.02"},
                      {"--duration", std::to_string(seconds), "--csv", "-", "--timeout", timeout});
    const std::vector<Row> rows = rowsOf(run.out);
    const std::vector<double> ends = passEnds(rows, 10);
    std::map<int, int> readsPerUnit;
    for (const Row& row : rows)
        readsPerUnit[row.unit] += row.online ? 1 : 0;
    int fewest = static_cast<int>(ends.size());
    for (int unit = 1; unit <= 10; ++unit)
        fewest = std::min(fewest, readsPerUnit[unit]);
    if (ends.size() < 3) {
        std::printf("  --timeout %s: too few passes (%s)\n", timeout.c_str(), run.err.c_str());
        return;
    }
    const double perUnit =
        (ends.back() - ends.front()) / (10.0 * static_cast<double>(ends.size() - 1));
    std::printf("  --timeout %-5s %zu passes, every unit read in %d of them; later passes %.1f ms "
                "per unit, ratio to the line limit %.2f\n",
                timeout.c_str(), ends.size(), fewest, perUnit, perUnit / lineLimitMs);
}

void silentUnit()
{
    const int passes = 5;
    const ChildRun run = pollSimulated({"--units", "10", "--fault", "dead=5"},
                                       {"--passes", std::to_string(passes), "--csv", "-"});
    const std::vector<Row> rows = rowsOf(run.out);
    int laterUnitsRead = 0;
    for (const Row& row : rows)
        laterUnitsRead += row.unit > 5 && row.online ? 1 : 0;
    const std::vector<double> ends = passEnds(rows, 10);
    const ChildRun clean =
        pollSimulated({"--units", "9"}, {"--passes", std::to_string(passes), "--csv", "-"});
    const std::vector<double> cleanEnds = passEnds(rowsOf(clean.out), 9);
    if (ends.size() < 3 || cleanEnds.size() < 3) {
        std::printf("  failed: %s%s\n", run.err.c_str(), clean.err.c_str());
        return;
    }
    const double pass = (ends.back() - ends.front()) / static_cast<double>(ends.size() - 1);
    const double ninePass =
        (cleanEnds.back() - cleanEnds.front()) / static_cast<double>(cleanEnds.size() - 1);
    // Later passes ask the offline unit once; the first also retries it twice.
    const double expected = ninePass + 1000;
    std::printf("  units 6-10 read %d times in %d passes (%d expected); later pass %.0f ms, nine "
                "units' pass %.0f ms + one time-out of 1000 ms = %.0f ms, ratio %.2f; first "
                "pass after the search with two retries of the silent unit: %.0f ms\n",
                laterUnitsRead, passes, 5 * passes, pass, ninePass, expected, pass / expected,
                ends.front() - rows.front().time);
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
        std::fprintf(stderr,
                     "usage: noisy-line-bench [SECONDS of the dropped-answer run, from 5]\n");
        return 2;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "noisy-line-bench-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    ::setenv("TRELVO_DATA_DIR", folder.c_str(), 1);
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("trelvo-cli poll against ovix-sim, load average %.2f\n", load[0]);
    std::printf("10 units, 2 %% of answers dropped, %.0f s, 2 retries:\n", seconds);
    droppedAnswers(seconds, "1000");
    droppedAnswers(seconds, "100");
    std::printf("10 units, unit 5 silent, 1000 ms time-out, 2 retries:\n");
    silentUnit();
    std::printf("255 units without pacing, 5 passes:\n");
    liveTable();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
