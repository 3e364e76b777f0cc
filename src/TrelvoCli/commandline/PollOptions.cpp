/*
 * Gathers the options of a polling run into PollOptions: run limits, line handling, ports,
 * database and retention, MQTT, and then the plain values. Each helper prints its reason through
 * usage and returns false, and read then returns nothing. Run limits are read first; the link
 * options are read only when the limits succeed; after that, ports, database and MQTT are checked
 * in that order and stop at the first failure.
 */
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/Station.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <TrelvoCli/commandline/PollOptions.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <filesystem>
#include <iostream>
#include <kesto/KLineUrl.h>
#include <kesto/KSerialPort.h>
#include <set>

namespace trelvocli {

namespace {

// A hundred years.
constexpr long long maximumKeepDays = 36500;

// Printing and returning false lets the helpers write "return usage(...)".
bool usage(const std::string& reason)
{
    std::cerr << "trelvo-cli: " << reason << '\n';
    return false;
}

// The device a port name reaches, with aliases and links followed, or the server a network
// line is on, so that one line named twice is told as such.
std::string deviceOf(const std::string& port)
{
    // A network line is identified by its server. Otherwise weakly_canonical follows symbolic
    // links; on error, or for an empty path, the resolved path is used unchanged.
    const std::string path = kesto::KSerialPort::resolveDevicePath(port);
    if (const std::optional<std::string> server = kesto::KLineUrl::serverOf(path))
        return *server;
    std::error_code error;
    const std::filesystem::path device = std::filesystem::weakly_canonical(path, error);
    return error || path.empty() ? path : device.string();
}

bool readPorts(const CommandLine& args, PollOptions& options)
{
    // With no --port, a single empty name is stored, so ports is never empty.
    options.ports = args.values("port");
    if (options.ports.empty())
        options.ports.emplace_back();
    std::set<std::string> devices;
    for (const std::string& port : options.ports) {
        const std::string device = deviceOf(port);
        // Empty device names skip the check. Otherwise a second port that reaches the same device
        // (a link and its target, say) fails to insert into the set.
        if (!device.empty() && !devices.insert(device).second)
            return usage("--port " + TerminalText::escaped(port) + " names a line given before (" +
                         TerminalText::escaped(device) + ")");
    }
    return true;
}

bool readDatabase(CommandLine& args, PollOptions& options)
{
    if (args.has("db"))
        options.database = args.value("db");
    if (!args.has("keep"))
        return true;
    // 1 to 36500 days, stored as 24 × days hours, at most 876,000 hours.
    const std::optional<long long> days = args.integer("keep", 1, maximumKeepDays);
    if (!days)
        return usage(args.error());
    // A shared server belongs to its owner, who decides what it keeps.
    if (!options.database || trelvo::ReadingDatabase::isServerTarget(*options.database))
        return usage("--keep deletes old readings from an SQLite file given by --db; a "
                     "server's owner decides what it keeps");
    options.keep = std::chrono::hours(24 * *days);
    return true;
}

bool readMqtt(const CommandLine& args, PollOptions& options)
{
    // Without --mqtt, either companion option is a usage error.
    if (!args.has("mqtt"))
        return args.has("mqtt-ca") || args.has("mqtt-discovery")
                   ? usage("--mqtt-ca and --mqtt-discovery go with --mqtt")
                   : true;
    MqttRequest mqtt{args.value("mqtt"), std::nullopt, args.has("mqtt-discovery")};
    if (args.has("mqtt-ca"))
        mqtt.caFile = args.value("mqtt-ca");
    options.mqtt = mqtt;
    return true;
}

} // namespace

std::optional<PollOptions> PollOptions::read(CommandLine& args)
{
    PollOptions options;
    const std::optional<RunLimits> limits = RunLimits::read(args);
    // When the limits fail, the link options are never read and read returns nothing, so *limits
    // below is reached only with limits set.
    const std::optional<LinkOptions> link = limits ? LinkArguments::read(args) : std::nullopt;
    if (!link || !readPorts(args, options) || !readDatabase(args, options) ||
        !readMqtt(args, options))
        return std::nullopt;
    options.limits = *limits;
    options.link = *link;
    // Without --station, the station name from Station::defaultName() is used.
    options.station = args.valueOr("station", trelvo::Station::defaultName());
    options.reconnect = args.has("reconnect");
    options.verbose = args.has("verbose");
    options.csv = CsvRequest::read(args);
    if (args.has("pcap"))
        options.pcap = args.value("pcap");
    if (args.has("metrics"))
        options.metrics = args.value("metrics");
    return options;
}

} // namespace trelvocli
