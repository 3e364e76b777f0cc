// trelvo-cli over lines behind ser2net on loopback, against the same simulator (pacing on) on
// its pseudo-terminal; ser2net set as the README recommends unless said otherwise:
//  1. 3 and 32 units: the later-pass time over the raw TCP and the RFC 2217 accepter against
//     the pseudo-terminal, medians of ROUNDS (goal: at most 1.02), and the CPU per report; for
//     comparison, raw TCP through a ser2net that forwards as it does unless told.
//  2. 8 network lines of 3 units in one poll: the slowest line's later-pass time against one
//     line polled alone (goal: at most 1.10), and the CPU of the poll.
//  3. 10 units, unit 5 silent from start-up: what it adds to the first pass (search,
//     configuration and registers of every unit), on the pseudo-terminal and over raw TCP
//     (goal: at most 0.3 s).
#include "PolledPorts.h"

#include <Ser2netServer.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double networkGoal = 1.02;
constexpr double linesGoal = 1.10;
constexpr double silentUnitGoalMs = 300;

// An ovix-sim of the bench's own and the device it made.
struct Simulator
{
    explicit Simulator(const std::vector<std::string>& options) : process(OVIX_SIM_PATH, options)
    {
        if (!process.readLine(device) || device.empty())
            throw std::runtime_error("ovix-sim did not start");
    }
    Child process;
    std::string device;
};

// One way to the line, and the figures its rounds gave.
struct Path
{
    Path(std::string pathName, std::string portName, bool heldToGoal = true)
        : name(std::move(pathName)), port(std::move(portName)), held(heldToGoal)
    {}

    std::string name;
    std::string port;
    // Whether the goal holds it to the pseudo-terminal's time.
    bool held = true;
    std::vector<double> passMs;
    std::vector<double> cpuMs;
};

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Polls each path once a round, the paths taking turns so that the machine's load falls on
// all alike. False when a poll failed.
bool measure(std::vector<Path>& paths, int units, int passes, int rounds)
{
    for (int round = 0; round < rounds; ++round)
        for (Path& path : paths) {
            const PollRun run = pollPorts({path.port}, units, passes);
            if (!run.ok()) {
                std::fprintf(stderr, "  poll over %s failed (exit %d)\n", path.name.c_str(),
                             run.exitCode);
                return false;
            }
            path.passMs.push_back(run.passMs.begin()->second);
            path.cpuMs.push_back(run.cpuMsPerReport());
        }
    return true;
}

bool comparePaths(int units, int passes, int rounds)
{
    const Simulator simulator({"--units", std::to_string(units)});
    const Ser2netServer server(simulator.device);
    const Ser2netServer unset(simulator.device, Ser2netServer::Forwarding::Ser2netDefault);
    std::vector<Path> paths = {{"pseudo-terminal", simulator.device},
                               {"tcp", server.rawUrl()},
                               {"rfc2217", server.rfc2217Url()},
                               {"tcp, ser2net unset", unset.rawUrl(), false}};
    std::printf("%d units, %d passes, medians of %d:\n", units, passes, rounds);
    if (!measure(paths, units, passes, rounds))
        return false;
    const double anchorMs = medianOf(paths.front().passMs);
    bool met = true;
    for (const Path& path : paths) {
        const double passMs = medianOf(path.passMs);
        const double ratio = passMs / anchorMs;
        std::printf("  %-20s %7.1f ms per pass, ratio %.3f%s; CPU %.2f ms per report\n",
                    path.name.c_str(), passMs, ratio,
                    path.held && &path != &paths.front() ? " (goal 1.02)" : "",
                    medianOf(path.cpuMs));
        met = met && (!path.held || ratio <= networkGoal);
    }
    return met;
}

bool linesTogether(int lineCount, int passes, int rounds)
{
    const int units = 3;
    std::vector<std::unique_ptr<Simulator>> simulators;
    std::vector<std::unique_ptr<Ser2netServer>> servers;
    std::vector<std::string> ports;
    for (int i = 0; i < lineCount; ++i) {
        simulators.push_back(std::make_unique<Simulator>(std::vector<std::string>{
            "--units", std::to_string(units), "--seed", std::to_string(i + 1)}));
        servers.push_back(std::make_unique<Ser2netServer>(simulators.back()->device));
        ports.push_back(servers.back()->rawUrl());
    }
    std::printf("%d lines over tcp x %d units, %d passes, medians of %d:\n", lineCount, units,
                passes, rounds);
    std::vector<double> slowest;
    std::vector<double> alone;
    std::vector<double> cpuShare;
    for (int round = 0; round < rounds; ++round) {
        const PollRun together = pollPorts(ports, units, passes);
        const PollRun single = pollPorts({ports.front()}, units, passes);
        if (!together.ok() || !single.ok()) {
            std::fprintf(stderr, "  poll failed (exit %d and %d)\n", together.exitCode,
                         single.exitCode);
            return false;
        }
        double worst = 0;
        for (const auto& [port, ms] : together.passMs)
            worst = std::max(worst, ms);
        slowest.push_back(worst);
        alone.push_back(single.passMs.begin()->second);
        cpuShare.push_back(100.0 * together.cpuSeconds / together.wallSeconds);
    }
    const double ratio = medianOf(slowest) / medianOf(alone);
    std::printf("  slowest line %.1f ms per pass, one line alone %.1f ms; ratio %.3f (goal %.2f); "
                "CPU %.1f%% of one core for all %d\n",
                medianOf(slowest), medianOf(alone), ratio, linesGoal, medianOf(cpuShare),
                lineCount);
    return ratio <= linesGoal;
}

bool silentFromStart(int rounds)
{
    const int units = 10;
    const Simulator clean({"--units", std::to_string(units)});
    const Simulator silent({"--units", std::to_string(units), "--fault", "dead=5"});
    const Ser2netServer cleanServer(clean.device);
    const Ser2netServer silentServer(silent.device);
    struct Case
    {
        const char* name;
        std::string cleanPort;
        std::string silentPort;
        std::vector<double> cleanMs;
        std::vector<double> silentMs;
    };
    std::vector<Case> cases = {{"pseudo-terminal", clean.device, silent.device, {}, {}},
                               {"tcp", cleanServer.rawUrl(), silentServer.rawUrl(), {}, {}}};
    std::printf("%d units, unit 5 silent from start-up, first pass, medians of %d:\n", units,
                rounds);
    for (int round = 0; round < rounds; ++round)
        for (Case& entry : cases) {
            const PollRun cleanRun = pollPorts({entry.cleanPort}, units, 2);
            // A silent unit makes poll end with exit 1.
            const PollRun silentRun = pollPorts({entry.silentPort}, units, 2);
            if (!cleanRun.ok() || silentRun.exitCode != 1 || silentRun.firstPassMs.empty()) {
                std::fprintf(stderr, "  poll over %s failed (exit %d and %d)\n", entry.name,
                             cleanRun.exitCode, silentRun.exitCode);
                return false;
            }
            entry.cleanMs.push_back(cleanRun.firstPassMs.begin()->second);
            entry.silentMs.push_back(silentRun.firstPassMs.begin()->second);
        }
    bool met = true;
    for (const Case& entry : cases) {
        const double cost = medianOf(entry.silentMs) - medianOf(entry.cleanMs);
        std::printf("  %-16s first pass %6.0f ms, all answering %6.0f ms: the silent unit costs "
                    "%4.0f ms (goal %.0f)\n",
                    entry.name, medianOf(entry.silentMs), medianOf(entry.cleanMs), cost,
                    silentUnitGoalMs);
        met = met && cost <= silentUnitGoalMs;
    }
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: network-line-bench [ROUNDS from 1]\n");
        return 2;
    }
    std::string folder = (std::filesystem::temp_directory_path() / "network-line-bench-XXXXXX");
    if (::mkdtemp(folder.data()) == nullptr)
        return 1;
    // A data folder of its own, so no machine setting is read.
    ::setenv("TRELVO_DATA_DIR", folder.c_str(), 1);
    double load[1] = {0};
    ::getloadavg(load, 1);
    std::printf("trelvo-cli poll over ser2net on loopback against ovix-sim's pseudo-terminal "
                "(pacing on), load average %.2f\n",
                load[0]);
    bool met = false;
    try {
        const bool fewUnits = comparePaths(3, 10, rounds);
        const bool manyUnits = comparePaths(32, 3, rounds);
        const bool lines = linesTogether(8, 10, rounds);
        const bool silent = silentFromStart(rounds);
        met = fewUnits && manyUnits && lines && silent;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "network-line-bench: %s\n", error.what());
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return met ? 0 : 1;
}
