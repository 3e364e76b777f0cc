#pragma once

// One `trelvo-cli poll --csv -` over one or more ports, timed by the stamps of its reports.
#include "BenchChild.h"
#include "IsoStamp.h"

#include <algorithm>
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
    cli.readLine(line);
    // The bench's port names hold no comma, so a row splits at every one.
    const auto cells = [](const std::string& row) {
        std::vector<std::string> fields;
        std::string::size_type start = 0;
        for (std::string::size_type comma; (comma = row.find(',', start)) != std::string::npos;
             start = comma + 1)
            fields.push_back(row.substr(start, comma - start));
        fields.push_back(row.substr(start));
        return fields;
    };
    const std::vector<std::string> header = cells(line);
    const auto column = [&header](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    const std::size_t timeColumn = column("time");
    const std::size_t unitColumn = column("unit");
    const std::size_t portColumn = column("port");
    double first = -1;
    double last = 0;
    PollRun run;
    while (cli.readLine(line)) {
        const std::vector<std::string> row = cells(line);
        if (row.size() != header.size())
            continue;
        const double stamp = stampMilliseconds(row[timeColumn]);
        first = first < 0 ? stamp : first;
        last = stamp;
        ++run.reports;
        if (row[unitColumn] == std::to_string(units))
            passEnds[row[portColumn]].push_back(stamp);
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
