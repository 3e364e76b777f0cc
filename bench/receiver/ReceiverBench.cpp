// Receiver network against ovix-sim on a paced 19200-baud line:
//  (a) driven by the window's 100 ms tick: process calls per unit, first and later passes;
//  (b) driven as fast as the line allows: unit reports per second against the line's limit.
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <chrono>
#include <csignal>
#include <cstdio>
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

constexpr unsigned int units = 3;
// Later passes: 8 exchanges of 2 x 16 characters at 10 bits a character.
constexpr double lineSecondsPerUnit = 8 * 2 * 16 * 10 / 19200.0;

struct Simulator
{
    pid_t pid = -1;
    std::string device;
};

Simulator startSimulator()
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
        network.process();
        ++calls;
        if (awaiting && network.isAwaitingResponse())
            ++record.emptyLooks;
    }
    return record;
}

double average(const std::vector<int>& values, std::size_t first, std::size_t last)
{
    double sum = 0;
    for (std::size_t i = first; i < last; ++i)
        sum += values[i];
    return sum / static_cast<double>(last - first);
}

} // namespace

int main()
{
    const Simulator simulator = startSimulator();
    if (simulator.device.empty()) {
        std::fprintf(stderr, "cannot start %s\n", OVIX_SIM_PATH);
        return 1;
    }
    std::printf("ovix-sim with %u units, paced, on %s\n", units, simulator.device.c_str());

    // (a) The first report also carries the search (2 calls) and the step that starts polling.
    const ScanRecord ticked = scan(simulator.device, 3 * units, true);
    const std::vector<int>& ticks = ticked.callsPerReport;
    int status = 0;
    if (ticks.size() == 3 * units) {
        const double first = average(ticks, 1, units);
        const double later = average(ticks, units, 3 * units);
        std::printf("(a) 100 ms tick: first pass %.2f ticks/unit (ideal 25, ratio %.3f), "
                    "later passes %.2f ticks/unit (ideal 17, ratio %.3f), first report after "
                    "%d ticks (ideal 27); %d answers came later than one tick\n",
                    first, 25 / first, later, 17 / later, ticks[0], ticked.emptyLooks);
    } else {
        std::printf("(a) the scan ended after %zu reports\n", ticks.size());
        status = 1;
    }

    // (b) Skip the first pass; time whole later passes.
    constexpr unsigned int timedReports = 20 * units;
    const std::vector<Clock::time_point> times =
        scan(simulator.device, units + timedReports, false).reportTimes;
    if (times.size() == units + timedReports) {
        const double seconds = std::chrono::duration<double>(times.back() - times[units]).count();
        const double perSecond = (timedReports - 1) / seconds;
        const double limit = 1 / lineSecondsPerUnit;
        std::printf("(b) as fast as possible: %.2f units/s, line limit %.2f units/s "
                    "(%.0f ms/unit), ratio %.3f\n",
                    perSecond, limit, lineSecondsPerUnit * 1000, perSecond / limit);
    } else {
        std::printf("(b) the scan ended after %zu reports\n", times.size());
        status = 1;
    }

    ::kill(simulator.pid, SIGTERM);
    ::waitpid(simulator.pid, nullptr, 0);
    return status;
}
