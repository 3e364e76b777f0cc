// Receiver network against ovix-sim on a paced 19200-baud line:
//  (a) driven by the window's 100 ms tick: process calls per unit, first and later passes;
//  (b) driven as fast as the line allows: unit reports per second against the device's floor,
//      that is bare request/response exchanges with the same simulator, its turnaround included.
// Usage: receiver-bench [units] (1-255, default 3); (a) takes about 4 s a unit.
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <kesto/KSerialPort.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Later passes: 8 exchanges a unit, each 2 x 16 characters at 10 bits a character.
constexpr int exchangesPerUnit = 8;
constexpr double lineSecondsPerExchange = 2 * 16 * 10 / 19200.0;

struct Simulator
{
    pid_t pid = -1;
    std::string device;
};

Simulator startSimulator(unsigned int units)
{
    Simulator simulator;
    int out[2];
    if (::pipe(out) != 0)
        return simulator;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string path = OVIX_SIM_PATH;
    std::string unitsOption = "--units";
    std::string unitsValue = std::to_string(units);
    char* argv[] = {path.data(), unitsOption.data(), unitsValue.data(), nullptr};
    if (::posix_spawn(&simulator.pid, argv[0], &actions, nullptr, argv, environ) != 0)
        simulator.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char c = 0;
    while (simulator.pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        simulator.device += c;
    ::close(out[0]);
    return simulator;
}

struct ScanRecord
{
    std::vector<int> callsPerReport; // process calls from one unit report to the next
    std::vector<Clock::time_point> reportTimes;
    int emptyLooks = 0; // response steps that found no answer yet
};

// Runs a scan until the given number of unit reports. Paced: one process call every 100 ms.
// Otherwise: a call whenever the engine has something to do, waiting only for an answer.
ScanRecord scan(const std::string& device, unsigned int reports, bool paced)
{
    ReceiverNetwork network;
    ScanRecord record;
    int calls = 0;
    network.setReceiverCallback([&](unsigned int, Receiver&) {
        record.callsPerReport.push_back(calls);
        record.reportTimes.push_back(Clock::now());
        calls = 0;
    });
    if (!network.openPort(device) || !network.beginScan())
        return record;
    Clock::time_point next = Clock::now();
    while (network.isRunning() && record.callsPerReport.size() < reports) {
        if (paced) {
            next += std::chrono::milliseconds(100);
            std::this_thread::sleep_until(next);
        } else if (network.isAwaitingResponse()) {
            pollfd readable{network.serialPort().fileDescriptor(), POLLIN, 0};
            ::poll(&readable, 1, 5000);
        }
        const bool awaiting = network.isAwaitingResponse();
        ++calls; // before the call, so that the call that reports counts for its own unit
        network.process();
        if (awaiting && network.isAwaitingResponse())
            ++record.emptyLooks;
    }
    return record;
}

// Seconds of one request/response exchange with no engine in between: the device's floor. As
// many exchanges as the timed scan makes, so that both see the machine alike.
double bareExchangeSeconds(const std::string& device, int exchanges)
{
    kesto::KSerialPort port;
    port.setPortName(device);
    port.setBaudRate(19200);
    Receiver unit;
    unit.address = 1;
    std::vector<unsigned char> frame;
    unit.makeReadSensorFrame(frame, 0);
    std::string request;
    if (port.open() <= 0 || !encodeFrame(request, frame))
        return -1;
    const Clock::time_point start = Clock::now();
    for (int exchange = 0; exchange < exchanges; ++exchange) {
        port.transmit(request);
        std::vector<unsigned char> response;
        while (response.size() < frameTextLength) {
            pollfd readable{port.fileDescriptor(), POLLIN, 0};
            if (::poll(&readable, 1, 5000) <= 0)
                return -1;
            port.input(response);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / exchanges;
}

double average(const std::vector<int>& values, std::size_t first, std::size_t last)
{
    double sum = 0;
    for (std::size_t i = first; i < last; ++i)
        sum += values[i];
    return sum / static_cast<double>(last - first);
}

} // namespace

int main(int argc, char** argv)
{
    const int requested = argc > 1 ? std::atoi(argv[1]) : 3;
    if (requested < 1 || requested > 255) {
        std::fprintf(stderr, "usage: %s [units 1-255]\n", argv[0]);
        return 2;
    }
    const auto units = static_cast<unsigned int>(requested);
    const Simulator simulator = startSimulator(units);
    if (simulator.device.empty()) {
        std::fprintf(stderr, "cannot start %s\n", OVIX_SIM_PATH);
        return 1;
    }
    std::printf("ovix-sim with %u units, paced, on %s\n", units, simulator.device.c_str());

    // (a) The first report also carries the search (2 calls) and the step that starts polling:
    // 2 + 1 + 12 exchanges of 2 calls. Later units add the step to the next unit.
    const ScanRecord ticked = scan(simulator.device, 2 * units, true);
    const std::vector<int>& ticks = ticked.callsPerReport;
    int status = 0;
    if (ticks.size() == 2 * units) {
        std::printf("(a) 100 ms tick: first report after %d ticks (ideal 27)", ticks[0]);
        if (units > 1) {
            const double first = average(ticks, 1, units);
            std::printf(", first pass %.2f ticks/unit (ideal 25, ratio %.3f)", first, 25 / first);
        }
        const double later = average(ticks, units, 2 * units);
        std::printf(", later passes %.2f ticks/unit (ideal 17, ratio %.3f); %d answers came "
                    "later than one tick\n",
                    later, 17 / later, ticked.emptyLooks);
    } else {
        std::printf("(a) the scan ended after %zu reports\n", ticks.size());
        status = 1;
    }

    // (b) Skip the first pass; time whole later passes, at least 20 reports.
    const unsigned int timedReports = std::max(2 * units, 20U);
    const std::vector<Clock::time_point> times =
        scan(simulator.device, units + timedReports, false).reportTimes;
    const double exchange =
        bareExchangeSeconds(simulator.device, exchangesPerUnit * static_cast<int>(timedReports));
    if (times.size() == units + timedReports && exchange > 0) {
        const double seconds = std::chrono::duration<double>(times.back() - times[units]).count();
        const double perSecond = (timedReports - 1) / seconds;
        const double floor = 1 / (exchangesPerUnit * exchange);
        const double line = 1 / (exchangesPerUnit * lineSecondsPerExchange);
        std::printf("(b) as fast as possible: %.2f units/s; device floor %.2f units/s (%.1f ms an "
                    "exchange, bare), ratio %.3f; line alone %.2f units/s (%.1f ms an exchange)\n",
                    perSecond, floor, exchange * 1000, perSecond / floor, line,
                    lineSecondsPerExchange * 1000);
    } else {
        std::printf("(b) the scan ended after %zu reports\n", times.size());
        status = 1;
    }

    ::kill(simulator.pid, SIGTERM);
    ::waitpid(simulator.pid, nullptr, 0);
    return status;
}
