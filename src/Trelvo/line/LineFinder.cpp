/*
 * Finds serial devices and asks each one, all at once, how many units answer the search frame.
 * devices() merges listed devices and aliases into one entry per device path. probe() opens each
 * entry, sends the request, then waits on every port in one poll loop until the port answers,
 * closes, or the shared timeout passes. A line still waiting at the deadline keeps the state it
 * had after the request was sent.
 */
#include <Trelvo/line/LineFinder.h>
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/SearchFrame.h>
#include <cerrno>
#include <filesystem>
#include <kesto/KPortName.h>
#include <kesto/KSerialPort.h>
#include <map>
#include <memory>
#include <poll.h>

namespace fs = std::filesystem;

namespace trelvo {

namespace {

// One device being probed: its port, and what has come back so far.
struct Probe
{
    // Points into the vector probe() returns. That vector is not resized while probes exist, so
    // the pointer stays valid.
    ProbedLine* line;
    std::unique_ptr<kesto::KSerialPort> port;
    std::vector<unsigned char> input;
};

// EBUSY maps to Busy, and EACCES or EPERM to Forbidden. Any other code is Unusable; the port's own
// error text is kept as the reason.
void classifyOpenFailure(ProbedLine& line, const kesto::KSerialPort& port)
{
    const int code = port.lastErrorCode();
    line.state = code == EBUSY                     ? ProbedLine::State::Busy
                 : code == EACCES || code == EPERM ? ProbedLine::State::Forbidden
                                                   : ProbedLine::State::Unusable;
    line.reason = port.lastError();
}

} // namespace

// A device that only an alias names (a pseudo-terminal, say) is probed too.
std::vector<ProbedLine> LineFinder::devices() const
{
    // The map is keyed by device path (or URL), so a device that is both listed and aliased is
    // probed once, and the result comes out in key order.
    std::map<std::string, ProbedLine> found;
    for (kesto::KSerialDevice& device : kesto::KSerialDevices::list(folders_)) {
        ProbedLine& line = found[device.path];
        line.device = std::move(device.path);
        line.stableNames = std::move(device.stableNames);
    }
    if (!folders_.aliases.empty()) {
        for (const kesto::KPortAlias& alias : kesto::KSerialDevices::aliases(folders_.aliases)) {
            std::error_code error;
            // An alias with a URL is taken as that URL. Otherwise its entry in the alias folder is
            // resolved to the real device path, so the alias joins that device's entry.
            const std::string device =
                !alias.url.empty() ? alias.url
                                   : fs::canonical(fs::path(folders_.aliases) /
                                                       kesto::KPortName::aliasName(alias.number),
                                                   error)
                                         .string();
            // An alias that cannot be resolved, for example one whose target no longer exists, is
            // left out.
            if (error)
                continue;
            ProbedLine& line = found[device];
            line.device = device;
            line.aliases.push_back(alias.number);
        }
    }
    std::vector<ProbedLine> lines;
    for (auto& [device, line] : found)
        lines.push_back(std::move(line));
    return lines;
}

std::vector<ProbedLine> LineFinder::probe(std::chrono::milliseconds timeout) const
{
    std::vector<ProbedLine> lines = devices();
    std::string request;
    // The request is encoded once and the same bytes go to every port.
    encodeFrame(request, SearchFrame::frame());
    std::vector<Probe> probes;
    for (ProbedLine& line : lines) {
        auto port = std::make_unique<kesto::KSerialPort>();
        port->setPortName(line.device);
        port->setBaudRate(receiverBaudRate);
        if (port->open() <= 0) {
            classifyOpenFailure(line, *port);
            continue;
        }
        if (!port->transmit(request)) {
            line.state = ProbedLine::State::Unusable;
            line.reason = "the device refused the request";
            continue;
        }
        // Only lines that opened and took the request are waited on; the others already carry
        // their state and reason.
        probes.push_back({&line, std::move(port), {}});
    }

    // There is one deadline for all probes, so probing takes about timeout in total however many
    // devices there are.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!probes.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast truncates: with 0.9 ms left, left is 0 and probing stops rather than calling
        // poll with a zero wait.
        if (left.count() <= 0)
            break;
        std::vector<pollfd> waits;
        for (const Probe& probe : probes)
            waits.push_back({probe.port->fileDescriptor(), POLLIN, 0});
        // A signal that interrupts poll (EINTR) only restarts the loop with a fresh time left; any
        // other poll error ends probing.
        if (::poll(waits.data(), waits.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR)
            break;
        // The loop walks backwards so erasing probes[index] does not shift entries still to be
        // visited. waits and probes share indices.
        for (std::size_t index = waits.size(); index-- > 0;) {
            if (waits[index].revents == 0)
                continue;
            Probe& probe = probes[index];
            std::vector<unsigned char> bytes;
            const bool open = probe.port->input(bytes);
            // Input accumulates across wake-ups because an answer may arrive in pieces, each read
            // being counted against all bytes so far.
            probe.input.insert(probe.input.end(), bytes.begin(), bytes.end());
            const unsigned int units = SearchFrame::unitCountIn(probe.input);
            // A line that answered is done; so is one that is gone or hung up, which would
            // otherwise spin. A device server may send line notices that carry no bytes.
            if (units > 0 || !open) {
                // A port that closed without a counted answer gets units 0 and the Silent state.
                probe.line->units = units;
                probe.line->state =
                    units > 0 ? ProbedLine::State::Answered : ProbedLine::State::Silent;
                probes.erase(probes.begin() + static_cast<std::ptrdiff_t>(index));
            }
        }
    }
    return lines;
}

} // namespace trelvo
