#pragma once

#include <Trelvo/receiver/LinkOptions.h>
#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commandline/RunLimits.h>
#include <TrelvoCli/output/CsvRequest.h>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trelvocli {

// --mqtt URL with --mqtt-ca FILE and --mqtt-discovery.
struct MqttRequest
{
    std::string url;
    std::optional<std::string> caFile;
    bool discovery = false;
};

// The command line of the polling commands (poll, trace), read once: every part of the run
// takes what it is asked to do from here. Options a command does not take stay empty.
struct PollOptions
{
    RunLimits limits;
    LinkOptions link;
    // In the order given; one empty name for the port the window stores.
    std::vector<std::string> ports;
    std::string station;
    bool reconnect = false;
    bool verbose = false;
    std::optional<CsvRequest> csv;
    std::optional<std::string> pcap;
    // --db TARGET, and --keep DAYS for an SQLite file.
    std::optional<std::string> database;
    std::optional<std::chrono::hours> keep;
    // --metrics [ADDRESS:]PORT as given.
    std::optional<std::string> metrics;
    std::optional<MqttRequest> mqtt;

    // Nothing, with the reason on stderr, for options that do not fit together or a line
    // named twice.
    static std::optional<PollOptions> read(CommandLine& args);
};

} // namespace trelvocli
