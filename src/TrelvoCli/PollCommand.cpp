#include <TrelvoCli/CsvTarget.h>
#include <TrelvoCli/PollCommand.h>
#include <TrelvoCli/PollMonitor.h>
#include <TrelvoCli/Session.h>
#include <iostream>
#include <unistd.h>

namespace trelvocli {

ExitCode PollCommand::run(CommandLine& line)
{
    std::optional<long long> passes;
    std::optional<double> duration;
    if ((line.has("passes") && !(passes = line.integer("passes", 1, 1'000'000'000))) ||
        (line.has("duration") && !(duration = line.seconds("duration")))) {
        std::cerr << "trelvo-cli: " << line.error() << '\n';
        return ExitCode::Usage;
    }
    CsvTarget csv;
    if (!csv.openRequested(line))
        return ExitCode::OutputUnwritable;

    Session session(line.has("verbose"));
    if (const ExitCode opened = session.open(line.value("port")); opened != ExitCode::Success)
        return opened;
    if (duration) {
        const auto span = std::chrono::duration<double>(*duration);
        session.setDeadline(std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(span));
    }

    PollMonitor monitor(csv.toStandardOutput() ? nullptr : &std::cout, ::isatty(STDOUT_FILENO) == 1,
                        csv.isOpen() ? &csv.writer() : nullptr);
    session.onReceiver([&](unsigned int unit, const Receiver& receiver) {
        monitor.report(unit, receiver);
        if (unit >= session.unitCount())
            monitor.passEnded();
    });
    const auto enough = [&] {
        return passes && monitor.passes() >= *passes;
    };

    // A time-out ends the engine's work; the line is searched again and polling goes on, the
    // unfinished pass counting as one.
    Session::Outcome outcome;
    for (;;) {
        outcome = session.search();
        if (outcome == Session::Outcome::Done) {
            monitor.setUnitCount(session.unitCount());
            outcome = session.run(enough);
        }
        if (outcome != Session::Outcome::NoResponse)
            break;
        session.report(outcome);
        // The search asks unit 1.
        monitor.timeOut(session.silentUnit() == 0 ? 1 : session.silentUnit());
        monitor.passEnded();
        if (enough())
            break;
    }

    if (csv.isOpen() && !csv.good()) {
        std::cerr << "trelvo-cli: cannot write " << line.value("csv") << '\n';
        return ExitCode::OutputUnwritable;
    }
    switch (outcome) {
    case Session::Outcome::DeviceLost:
    case Session::Outcome::Stopped:
        return session.report(outcome);
    default:
        return monitor.timeOuts() > 0 ? ExitCode::Failure : ExitCode::Success;
    }
}

} // namespace trelvocli
