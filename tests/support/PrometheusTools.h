#pragma once

#include "ChildRun.h"
#include "TemporaryFolder.h"

#include <fstream>
#include <map>
#include <optional>
#include <string>

// The samples of a Prometheus text page: each series as written (name and labels) to its value.
inline std::map<std::string, double> metricsSamples(const std::string& text)
{
    std::map<std::string, double> samples;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(begin, end - begin);
        const std::size_t space = line.rfind(' ');
        if (!line.empty() && line.front() != '#' && space != std::string::npos)
            samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
        begin = end + 1;
    }
    return samples;
}

// What `promtool check metrics` says about a page: empty when it finds nothing, no value when
// promtool is not installed.
inline std::optional<std::string> promtoolComplaints(const std::string& page)
{
    TemporaryFolder folder;
    const std::string file = folder.file("page.txt");
    std::ofstream(file) << page;
    const ChildRun check = ChildRun::run(
        "/bin/sh",
        {"-c", "command -v promtool >/dev/null || exit 127; promtool check metrics < \"$1\"", "sh",
         file},
        {}, 30);
    if (check.exitCode == 127)
        return std::nullopt;
    if (check.exitCode == 0 && check.out.empty() && check.err.empty())
        return std::string();
    return "exit " + std::to_string(check.exitCode) + ": " + check.out + check.err;
}
