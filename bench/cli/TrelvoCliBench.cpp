// How close `trelvo-cli poll` comes to the line's own limit. A polling pass after the first
// reads eight registers per unit: eight requests and eight answers of 16 characters, ten bits
// each at 19200 baud, 133.3 ms per unit. ovix-sim paces its answers like the real line and
// adds a unit turnaround of 1 ms per exchange, so 141.3 ms (ratio 1.06) is its floor.
#include "PollPasses.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <kesto/KSerialPort.h>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double lineLimitMs = 8 * 2 * 16 * 10 * 1000.0 / 19200;
constexpr double goalRatio = 1.25;

// The same exchanges made by the simplest possible client (send, block until the answer is
// in, repeat): what this machine and the simulator allow, for comparison.
double measureBareClient(int units, int passes)
{
    Child simulator(OVIX_SIM_PATH, {"--units", std::to_string(units)});
    std::string device;
    kesto::KSerialPort port;
    port.setPortName(simulator.readLine(device) ? device : std::string());
    port.setBaudRate(19200);
    if (port.open() <= 0)
        return -1;
    const int exchanges = 8 * units * (passes - 1);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < exchanges; ++i) {
        port.transmit("<00010301000003>");
        std::vector<unsigned char> answer;
        while (answer.size() < 16) {
            pollfd readable{port.fileDescriptor(), POLLIN, 0};
            if (::poll(&readable, 1, 1000) <= 0 || !port.input(answer))
                return -1;
        }
    }
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - started;
    return spent.count() / (units * (passes - 1));
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<PollBench> bench = PollBench::start(argc, argv, "trelvo-cli-bench");
    if (!bench)
        return 2;
    const auto& [units, passes, rounds, folder] = *bench;

    std::printf("trelvo-cli poll against ovix-sim (pacing on): %d units, %d passes, %d rounds, "
                "load average %.2f\n",
                units, passes, rounds, PollBench::load());
    std::vector<double> results;
    std::vector<double> bareResults;
    for (int round = 0; round < rounds; ++round) {
        const double perUnit = pollPerUnit(units, passes);
        const double bare = measureBareClient(units, passes);
        if (perUnit < 0 || bare < 0)
            break;
        results.push_back(perUnit);
        bareResults.push_back(bare);
        std::printf("  round %d: trelvo-cli %.1f ms per unit, bare client %.1f ms\n", round + 1,
                    perUnit, bare);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (results.size() != static_cast<std::size_t>(rounds))
        return 1;

    const double median = medianOf(results);
    const double bareMedian = medianOf(bareResults);
    const double ratio = median / lineLimitMs;
    std::printf("later passes: median %.1f ms per unit (bare client %.1f ms); line limit %.1f ms; "
                "ratio %.2f (goal %.2f, bare client %.2f)\n",
                median, bareMedian, lineLimitMs, ratio, goalRatio, bareMedian / lineLimitMs);
    return ratio <= goalRatio ? 0 : 1;
}
