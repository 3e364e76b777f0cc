// What --pcap costs the line, and trace on a long line. poll and poll --pcap run side by side
// against ovix-sim with pacing on, alternating round by round, and their pass times per unit
// are compared (goal: --pcap at most 1.01 times poll's); the capture's bytes per unit report
// are printed. Then trace and poll each read a line of 255 units (no pacing), end to end.
#include "PollPasses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr double goalRatio = 1.01;

std::string startSimulator(Child& simulator)
{
    std::string device;
    if (!simulator.readLine(device) || device.empty())
        std::cerr << "ovix-sim did not start\n";
    return device;
}

// Seconds a whole run takes, its output read as it comes; -1 on failure.
double runSeconds(const std::vector<std::string>& arguments, std::size_t& lines)
{
    const auto started = std::chrono::steady_clock::now();
    Child cli(TRELVO_CLI_PATH, arguments);
    lines = 0;
    for (std::string line; cli.readLine(line);)
        ++lines;
    if (cli.wait() != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<PollBench> bench = PollBench::start(argc, argv, "capture-bench");
    if (!bench)
        return 2;
    const auto& [units, passes, rounds, folder] = *bench;
    const std::string capture = folder + "/line.pcapng";

    std::printf("poll against poll --pcap (ovix-sim, pacing on): %d units, %d passes, %d rounds, "
                "load average %.2f\n",
                units, passes, rounds, PollBench::load());
    std::vector<double> plain;
    std::vector<double> captured;
    std::uintmax_t captureBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        const double bare = pollPerUnit(units, passes, {});
        const double withCapture = pollPerUnit(units, passes, {"--pcap", capture});
        if (bare < 0 || withCapture < 0)
            return 1;
        plain.push_back(bare);
        captured.push_back(withCapture);
        captureBytes = std::filesystem::file_size(capture);
        std::printf("  round %d: poll %.2f ms per unit, poll --pcap %.2f ms\n", round + 1, bare,
                    withCapture);
    }
    const double ratio = medianOf(captured) / medianOf(plain);
    std::printf(
        "later passes: poll %.2f ms per unit, poll --pcap %.2f ms; ratio %.3f (goal %.2f)\n",
        medianOf(plain), medianOf(captured), ratio, goalRatio);
    std::printf("capture: %ju bytes for %d unit reports, %.0f bytes per report\n", captureBytes,
                units * passes, static_cast<double>(captureBytes) / (units * passes));

    // 255 units: the search, a first pass of twelve registers and a second of eight per unit.
    Child simulator(OVIX_SIM_PATH, {"--units", "255", "--no-pacing"});
    const std::string device = startSimulator(simulator);
    std::size_t traceLines = 0;
    std::size_t pollLines = 0;
    const double traceSeconds =
        runSeconds({"trace", "--port", device, "--passes", "2", "--pcap", capture}, traceLines);
    const double pollSeconds =
        runSeconds({"poll", "--port", device, "--passes", "2", "--csv", "-"}, pollLines);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (traceSeconds < 0 || pollSeconds < 0)
        return 1;
    std::printf("255 units, 2 passes, no pacing: trace --pcap %.2f s (%zu lines, %.0f frames/s), "
                "poll %.2f s; ratio %.2f\n",
                traceSeconds, traceLines, static_cast<double>(traceLines) / traceSeconds,
                pollSeconds, traceSeconds / pollSeconds);
    return ratio <= goalRatio ? 0 : 1;
}
