// trelvo-cli poll over many lines at once, and with its reading log. Every line is an ovix-sim
// of its own with pacing on, so a pass takes the time the real line would.
//  - LINES lines of UNITS units in one poll: each line's later-pass time against the same line
//    polled alone (goal: at most 1.10), and the CPU the poll process used.
//  - One line with --db into an SQLite file against without (goal: at most 1.02).
#include "PolledPorts.h"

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

    const PollRun together = pollPorts(devices, units, passes);
    const PollRun alone = pollPorts({devices.front()}, units, passes);
    const PollRun logged =
        pollPorts({devices.front()}, units, passes, {"--db", folder + "/bench.sqlite"});
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!together.ok() || !alone.ok() || !logged.ok()) {
        std::cerr << "trelvo-cli poll failed\n";
        return 1;
    }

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
