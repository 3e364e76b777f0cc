#pragma once

// One `trelvo-cli poll --csv -` over one or more ports, timed by the stamps of its reports.
#include "BenchChild.h"
#include "IsoStamp.h"

#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <vector>

struct PollRun
{
    // Per port: milliseconds per later pass, and from the start of the run to the end of its
    // first pass (which also searches the line and reads the configuration).
    std::map<std::string, double> passMs;
    std::map<std::string, double> firstPassMs;
    double cpuSeconds = 0;
    double wallSeconds = 0;
    long long reports = 0;
    int exitCode = -1;

    // Exit 0 and every line's later passes timed.
    bool ok() const { return exitCode == 0 && !passMs.empty(); }
    double cpuMsPerReport() const { return reports > 0 ? cpuSeconds * 1000 / reports : 0; }
};

// Runs poll over the ports, whose lines have `units` units each; a pass of a line ends with
// its last unit's row. Empty passMs when a line's passes were not all seen.
inline PollRun pollPorts(const std::vector<std::string>& ports, int units, int passes,
                         const std::vector<std::string>& extra = {})
{
    std::vector<std::string> arguments = {"poll", "--passes", std::to_string(passes), "--csv", "-"};
    for (const std::string& port : ports)
        arguments.insert(arguments.end(), {"--port", port});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const double started = std::chrono::duration<double, std::milli>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    Child cli(TRELVO_CLI_PATH, arguments);
    std::map<std::string, std::vector<double>> passEnds;
    std::string line;
    cli.readLine(line); // header
    double first = -1;
    double last = 0;
    PollRun run;
    while (cli.readLine(line)) {
        const std::size_t afterTime = line.find(',');
        const std::string unit =
            line.substr(afterTime + 1, line.find(',', afterTime + 1) - afterTime - 1);
        const double stamp = stampMilliseconds(line.substr(0, afterTime));
        first = first < 0 ? stamp : first;
        last = stamp;
        ++run.reports;
        // With several lines the port is the last column; alone there is one line.
        const std::string port =
            ports.size() > 1 ? line.substr(line.rfind(',') + 1) : ports.front();
        if (unit == std::to_string(units))
            passEnds[port].push_back(stamp);
    }
    run.exitCode = cli.wait(&run.cpuSeconds);
    run.wallSeconds = (last - first) / 1000.0;
    // Passes past the asked number (a line waiting for the others) count too.
    for (const auto& [port, ends] : passEnds) {
        run.firstPassMs[port] = ends.front() - started;
        if (ends.size() >= 2)
            run.passMs[port] = (ends.back() - ends.front()) / static_cast<double>(ends.size() - 1);
    }
    if (run.passMs.size() != ports.size())
        run.passMs.clear();
    return run;
}
