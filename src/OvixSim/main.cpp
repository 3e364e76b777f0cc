// ovix-sim: a line of receiver units on a pseudo-terminal, for running the program without
// hardware.
#include <OvixSim/DeviceModel.h>
#include <OvixSim/PortAlias.h>
#include <OvixSim/PtySimulator.h>
#include <OvixSim/SimulatorOptions.h>
#include <TrelvoVersion.h>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iostream>
#include <memory>
#include <pthread.h>

namespace {

// Waits for a stop signal; false when the time ran out first.
bool waitForSignal(const sigset_t& signals, double seconds)
{
    // With no time limit the wait has no end: sigwait returns an error number instead of setting
    // errno, so the loop retries until one of the blocked signals arrives, and the answer is then
    // always true.
    if (seconds <= 0) {
        int received = 0;
        while (sigwait(&signals, &received) != 0) {
        }
        return true;
    }
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds);
    // The seconds are split into whole seconds and nanoseconds: 2.5 gives tv_sec 2 and tv_nsec
    // 500000000.
    timeout.tv_nsec = static_cast<long>((seconds - static_cast<double>(timeout.tv_sec)) * 1e9);
    int received = -1;
    // sigtimedwait returns the signal number, or -1 with errno set. An interruption retries with
    // the same full timeout, and any other -1 ends the wait with false.
    while ((received = sigtimedwait(&signals, nullptr, &timeout)) < 0 && errno == EINTR) {
    }
    return received >= 0;
}

} // namespace

int main(int argc, char* argv[])
{
    ovixsim::SimulatorOptions options;
    std::string error;
    // A command line that is not understood exits with status 2. Failures to set up the device
    // exit with 1.
    if (!options.parse(argc, argv, error)) {
        std::cerr << "ovix-sim: " << error << "\nTry 'ovix-sim --help' for more information.\n";
        return 2;
    }
    if (options.help) {
        std::cout << ovixsim::SimulatorOptions::usage();
        return 0;
    }
    if (options.version) {
        std::cout << "ovix-sim " << TRELVO_VERSION << '\n';
        return 0;
    }

    // Stop signals are taken by waitForSignal; block them before the serving thread exists.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ovixsim::DeviceModel model(options.units, options.seed);
    // The faults go into the model before the simulator is built on it, so none of the simulator's
    // work sees the model without them.
    model.faults() = options.faults;
    ovixsim::PtySimulator simulator(model);
    // An empty device path is how the simulator shows that no pseudo-terminal could be made.
    if (simulator.devicePath().empty()) {
        std::cerr << "ovix-sim: cannot create a pseudo-terminal\n";
        return 1;
    }
    simulator.setPacing(options.pacing);
    std::unique_ptr<ovixsim::PortAlias> alias;
    if (options.com != 0) {
        // The alias can only be made once the pseudo-terminal exists, because it points at the
        // device path.
        alias = std::make_unique<ovixsim::PortAlias>(options.com, simulator.devicePath());
        if (!alias->create(error)) {
            std::cerr << "ovix-sim: " << error << '\n';
            return 1;
        }
    }
    simulator.start();
    // std::endl flushes, so a program reading ovix-sim's output gets the device path as soon as
    // serving starts.
    std::cout << simulator.devicePath() << std::endl;

    // With vanishAfterSeconds 0 this waits only for a signal and then stops. With 30, no signal
    // within 30 seconds makes the device vanish, and the process then waits for a stop signal with
    // no limit.
    if (!waitForSignal(signals, options.vanishAfterSeconds)) {
        simulator.vanish();
        std::cerr << "ovix-sim: the device has vanished\n";
        waitForSignal(signals, 0);
    }
    simulator.stop();
    return 0;
}
