#pragma once

// trelvo-cli poll against ovix-sim (pacing on), timed by the stamps of its CSV reports.
#include "BenchChild.h"
#include "IsoStamp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

// What a polling bench is asked for: [UNITS] [PASSES] [ROUNDS], and the data folder of its own
// it made (TRELVO_DATA_DIR), so that no machine setting is read.
struct PollBench
{
    int units = 3;
    int passes = 10;
    int rounds = 3;
    std::string folder;

    // Nothing, with the usage or the reason told, when the bench cannot run.
    static std::optional<PollBench> start(int argc, char** argv, const std::string& name)
    {
        PollBench bench;
        bench.units = argc > 1 ? std::atoi(argv[1]) : bench.units;
        bench.passes = argc > 2 ? std::atoi(argv[2]) : bench.passes;
        bench.rounds = argc > 3 ? std::atoi(argv[3]) : bench.rounds;
        if (bench.units < 1 || bench.units > 255 || bench.passes < 3 || bench.rounds < 1) {
            std::cerr << "usage: " << name << " [UNITS 1..255] [PASSES from 3] [ROUNDS from 1]\n";
            return std::nullopt;
        }
        bench.folder = (std::filesystem::temp_directory_path() / (name + "-XXXXXX"));
        if (::mkdtemp(bench.folder.data()) == nullptr) {
            std::cerr << "cannot make a data folder\n";
            return std::nullopt;
        }
        ::setenv("TRELVO_DATA_DIR", bench.folder.c_str(), 1);
        return bench;
    }
    // The machine's load as the bench begins.
    static double load()
    {
        double load[1] = {0};
        ::getloadavg(load, 1);
        return load[0];
    }
};

inline double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds per unit over the later passes of one `trelvo-cli poll` run with the extra
// arguments; -1 on failure. The first pass also reads the configuration; later passes are the
// steady state.
inline double pollPerUnit(int units, int passes, const std::vector<std::string>& extra = {})
{
    Child simulator(OVIX_SIM_PATH, {"--units", std::to_string(units)});
    std::string device;
    if (!simulator.readLine(device) || device.empty()) {
        std::cerr << "ovix-sim did not start\n";
        return -1;
    }
    std::vector<std::string> arguments = {
        "poll", "--port", device, "--passes", std::to_string(passes), "--csv", "-"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    Child cli(TRELVO_CLI_PATH, arguments);
    // The end of each pass: the stamp of its last unit's report.
    std::vector<double> passEnds;
    std::string line;
    cli.readLine(line); // header
    for (int report = 1; cli.readLine(line); ++report) {
        if (report % units == 0)
            passEnds.push_back(stampMilliseconds(line.substr(0, line.find(','))));
    }
    if (cli.wait() != 0 || passEnds.size() != static_cast<std::size_t>(passes)) {
        std::cerr << "trelvo-cli poll failed\n";
        return -1;
    }
    return (passEnds.back() - passEnds.front()) / ((passes - 1) * units);
}
