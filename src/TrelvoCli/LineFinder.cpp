/*
 * Finds serial devices and probes which of them carry receivers. devices() gathers device nodes,
 * stable names and comN aliases, resolves each to its real path and merges them into one
 * ProbedLine per device, ordered by path through the map. probe() opens every device at 19200 baud
 * and sends the engine's search request. It then waits on all the ports in one poll loop until
 * each has answered or delivered nothing, or the timeout passes. unitCountIn reads the unit count
 * from the search answer found in what a port returned.
 */
#include <Trelvo/receiver/Receiver.h>
#include <TrelvoCli/LineFinder.h>
#include <TrelvoCli/PortInventory.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <kesto/KSerialPort.h>
#include <map>
#include <memory>
#include <poll.h>

namespace fs = std::filesystem;

namespace trelvocli {

namespace {

constexpr int searchBaudRate = 19200;

// A missing or unreadable folder, or an error midway, yields only what was listed so far, possibly
// nothing.
std::vector<fs::path> entries(const std::string& folder)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        found.push_back(it->path());
    return found;
}

// The device a name leads to, links resolved; empty when it leads nowhere.
std::string realDevice(const fs::path& name)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(name, error);
    return error ? std::string() : resolved.string();
}

// The engine's search: a read of unit 1's sensor 1, whose answer's lead byte counts the units.
std::vector<unsigned char> searchFrame()
{
    Receiver unit;
    unit.address = 1;
    std::vector<unsigned char> frame;
    unit.makeReadSensorFrame(frame, 1);
    return frame;
}

std::string searchRequest()
{
    std::string text;
    encodeFrame(text, searchFrame());
    return text;
}

// One device being probed: its port, and what has come back so far.
struct Probe
{
    ProbedLine* line;
    std::unique_ptr<kesto::KSerialPort> port;
    std::string input;
};

// EBUSY maps to Busy, EACCES or EPERM to Forbidden, and anything else to Unusable. The port's
// message is kept as the reason.
void classifyOpenFailure(ProbedLine& line, const kesto::KSerialPort& port)
{
    const int code = port.lastErrorCode();
    line.state = code == EBUSY                     ? ProbedLine::State::Busy
                 : code == EACCES || code == EPERM ? ProbedLine::State::Forbidden
                                                   : ProbedLine::State::Unusable;
    line.reason = port.lastError();
}

} // namespace

unsigned int LineFinder::unitCountIn(const std::string& input)
{
    const std::vector<unsigned char> delivery(input.begin(), input.end());
    const auto at = findAnswer(delivery, searchFrame());
    // Reads the two-character field one past where the answer starts, e.g. positions 6 and 7 for
    // an answer at 5. No answer gives 0.
    return at ? hexField(delivery, static_cast<unsigned int>(*at) + 1, 2) : 0;
}

std::vector<ProbedLine> LineFinder::devices() const
{
    std::map<std::string, ProbedLine> found;
    // found[device] creates the entry on first use, so a device reached by several names ends up
    // as one line.
    const auto lineFor = [&found](const std::string& device) -> ProbedLine& {
        ProbedLine& line = found[device];
        line.device = device;
        return line;
    };
    // Only names the inventory accepts as serial lines count here; stable names and aliases below
    // are taken as they are.
    for (const fs::path& entry : entries(folders_.devices))
        if (PortInventory::isSerialLine(entry.filename().string()))
            if (const std::string device = realDevice(entry); !device.empty())
                lineFor(device);
    for (const fs::path& entry : entries(folders_.stableNames))
        if (const std::string device = realDevice(entry); !device.empty())
            lineFor(device).stableNames.push_back(entry.string());
    // Each alias is resolved through its comN link in the aliases folder, and one that leads
    // nowhere is dropped.
    if (!folders_.aliases.empty())
        for (const PortAlias& alias : PortInventory::aliases(folders_.aliases))
            if (const std::string device =
                    realDevice(fs::path(folders_.aliases) / ("com" + std::to_string(alias.number)));
                !device.empty())
                lineFor(device).aliases.push_back(alias.number);

    std::vector<ProbedLine> lines;
    for (auto& [device, line] : found) {
        std::sort(line.stableNames.begin(), line.stableNames.end());
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<ProbedLine> LineFinder::probe(std::chrono::milliseconds timeout) const
{
    std::vector<ProbedLine> lines = devices();
    const std::string request = searchRequest();
    std::vector<Probe> probes;
    for (ProbedLine& line : lines) {
        auto port = std::make_unique<kesto::KSerialPort>();
        port->setPortName(line.device);
        port->setBaudRate(searchBaudRate);
        // A port that cannot open or transmit is classified here and never polled.
        if (port->open() <= 0) {
            classifyOpenFailure(line, *port);
            continue;
        }
        if (!port->transmit(request)) {
            line.state = ProbedLine::State::Unusable;
            line.reason = "the device refused the request";
            continue;
        }
        // line points into lines, which is not resized after this point, so the pointer stays
        // valid.
        probes.push_back({&line, std::move(port), {}});
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!probes.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        std::vector<pollfd> waits;
        for (const Probe& probe : probes)
            waits.push_back({probe.port->fileDescriptor(), POLLIN, 0});
        // A poll error other than a signal ends the wait, and probes still pending keep their
        // state.
        if (::poll(waits.data(), waits.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR)
            break;
        // Walked backwards so that erasing a probe does not shift the ones still to be checked,
        // since waits and probes share indices.
        for (std::size_t index = waits.size(); index-- > 0;) {
            if (waits[index].revents == 0)
                continue;
            Probe& probe = probes[index];
            std::vector<unsigned char> bytes;
            probe.port->input(bytes);
            probe.input.append(bytes.begin(), bytes.end());
            // The whole input so far is rescanned each time, because an answer may arrive across
            // several reads.
            const unsigned int units = unitCountIn(probe.input);
            // A line that answered is done; so is one that is ready but delivers nothing (gone
            // or hung up), which would otherwise spin.
            if (units > 0 || bytes.empty()) {
                probe.line->units = units;
                probe.line->state =
                    units > 0 ? ProbedLine::State::Answered : ProbedLine::State::Silent;
                probes.erase(probes.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
    }
    return lines;
}

} // namespace trelvocli
