// trelvo-cli poll over many lines at once, and with its reading log. Every line is an ovix-sim
// of its own with pacing on, so a pass takes the time the real line would.
//  - LINES lines of UNITS units in one poll: each line's later-pass time against the same line
//    polled alone (goal: at most 1.10), and the CPU the poll process used.
//  - One line with --db into an SQLite file against without (goal: at most 1.02).
#include "BenchChild.h"
#include "IsoStamp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double linesGoal = 1.10;
constexpr double databaseGoal = 1.02;

struct PollRun
{
    // Per port: milliseconds per later pass.
    std::map<std::string, double> passMs;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// Runs poll over the given ports; a pass of a line ends with its last unit's report. Empty
// passMs on failure.
PollRun poll(const std::vector<std::string>& devices, int units, int passes,
             const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments = {"poll", "--passes", std::to_string(passes), "--csv", "-"};
    for (const std::string& device : devices)
        arguments.insert(arguments.end(), {"--port", device});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    Child cli(TRELVO_CLI_PATH, arguments);
    std::map<std::string, std::vector<double>> passEnds;
    std::string line;
    cli.readLine(line); // header
    double first = -1;
    double last = 0;
    while (cli.readLine(line)) {
        const std::size_t afterTime = line.find(',');
        const std::string unit =
            line.substr(afterTime + 1, line.find(',', afterTime + 1) - afterTime - 1);
        const double stamp = stampMilliseconds(line.substr(0, afterTime));
        first = first < 0 ? stamp : first;
        last = stamp;
        // With several lines the port is the last column; alone there is one line.
        const std::string port =
            devices.size() > 1 ? line.substr(line.rfind(',') + 1) : devices.front();
        if (unit == std::to_string(units))
            passEnds[port].push_back(stamp);
    }
    PollRun run;
    if (cli.wait(&run.cpuSeconds) != 0) {
        std::cerr << "trelvo-cli poll failed\n";
        return run;
    }
    run.wallSeconds = (last - first) / 1000.0;
    // The first pass also reads the configuration; later passes are the steady state. Passes
    // past the asked number (a line waiting for the others) count too.
    for (const auto& [port, ends] : passEnds)
        if (ends.size() >= 2)
            run.passMs[port] = (ends.back() - ends.front()) / static_cast<double>(ends.size() - 1);
    if (run.passMs.size() != devices.size())
        run.passMs.clear();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    const int lineCount = argc > 1 ? std::atoi(argv[1]) : 8;
    const int units = argc > 2 ? std::atoi(argv[2]) : 32;
    const int passes = argc > 3 ? std::atoi(argv[3]) : 3;
    if (lineCount < 2 || lineCount > 32 || units < 1 || units > 255 || passes < 2) {
        std::cerr << "usage: fleet-bench [LINES 2..32] [UNITS 1..255] [PASSES from 2]\n";
        return 2;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "trelvo-fleet-bench-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    // A data folder of its own, so no machine setting is read.
    ::setenv("TRELVO_DATA_DIR", folder.c_str(), 1);

    std::vector<std::unique_ptr<Child>> simulators;
    std::vector<std::string> devices;
    for (int i = 0; i < lineCount; ++i) {
        simulators.push_back(std::make_unique<Child>(
            OVIX_SIM_PATH, std::vector<std::string>{"--units", std::to_string(units), "--seed",
                                                    std::to_string(i + 1)}));
        std::string device;
        if (!simulators.back()->readLine(device) || device.empty()) {
            std::cerr << "ovix-sim did not start\n";
            return 1;
        }
        devices.push_back(device);
    }
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("trelvo-cli poll against ovix-sim (pacing on): %d lines x %d units, %d passes, "
                "load average %.2f\n",
                lineCount, units, passes, load[0]);

    const PollRun together = poll(devices, units, passes, {});
    const PollRun alone = poll({devices.front()}, units, passes, {});
    const PollRun logged =
        poll({devices.front()}, units, passes, {"--db", folder + "/bench.sqlite"});
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (together.passMs.empty() || alone.passMs.empty() || logged.passMs.empty())
        return 1;

    const double aloneMs = alone.passMs.begin()->second;
    double worst = 0;
    for (const auto& [port, ms] : together.passMs) {
        std::printf("  %-14s %8.1f ms per pass together\n", port.c_str(), ms);
        worst = std::max(worst, ms);
    }
    const double linesRatio = worst / aloneMs;
    std::printf("%d lines in one poll: slowest line %.1f ms per pass, alone %.1f ms; ratio %.3f "
                "(goal %.2f); CPU %.2f s over %.1f s (%.1f%% of one core)\n",
                lineCount, worst, aloneMs, linesRatio, linesGoal, together.cpuSeconds,
                together.wallSeconds, 100.0 * together.cpuSeconds / together.wallSeconds);
    const double loggedMs = logged.passMs.begin()->second;
    const double databaseRatio = loggedMs / aloneMs;
    std::printf("--db into SQLite: %.1f ms per pass, without %.1f ms; ratio %.3f (goal %.2f); "
                "CPU %.2f s against %.2f s\n",
                loggedMs, aloneMs, databaseRatio, databaseGoal, logged.cpuSeconds,
                alone.cpuSeconds);
    return linesRatio <= linesGoal && databaseRatio <= databaseGoal ? 0 : 1;
}
