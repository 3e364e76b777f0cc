#include <TrelvoCli/CsvTarget.h>
#include <TrelvoCli/PollCommand.h>
#include <TrelvoCli/PollMonitor.h>
#include <TrelvoCli/ReadingRecorder.h>
#include <TrelvoCli/Session.h>
#include <iostream>
#include <unistd.h>

namespace trelvocli {

ExitCode PollCommand::run(CommandLine& args)
{
    std::optional<long long> passes;
    std::optional<double> duration;
    if ((args.has("passes") && !(passes = args.integer("passes", 1, 1'000'000'000))) ||
        (args.has("duration") && !(duration = args.seconds("duration")))) {
        std::cerr << "trelvo-cli: " << args.error() << '\n';
        return ExitCode::Usage;
    }
    const std::optional<LinkOptions> link = Session::linkOptions(args);
    if (!link)
        return ExitCode::Usage;
    CsvTarget csv;
    if (!csv.openRequested(args, PollMonitor::csvHeader()))
        return ExitCode::OutputUnwritable;
    // Told before the line is used, so that a mistyped target costs no polling.
    ReadingRecorder recorder;
    if (!recorder.openRequested(args))
        return ExitCode::OutputUnwritable;

    Session session(args.has("verbose"), *link);
    if (const ExitCode opened = session.open(args.value("port")); opened != ExitCode::Success)
        return opened;
    if (duration) {
        const auto span = std::chrono::duration<double>(*duration);
        session.setDeadline(std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(span));
    }

    PollMonitor monitor(csv.toStandardOutput() ? nullptr : &std::cout, ::isatty(STDOUT_FILENO) == 1,
                        csv.isOpen() ? &csv : nullptr, session.unitLinks());
    session.onReceiver([&](unsigned int unit, const Receiver& receiver) {
        monitor.report(unit, receiver);
        recorder.record(session.portName(), receiver);
    });
    session.onSilentUnit([&monitor](unsigned int unit) { monitor.silent(unit); });
    unsigned int passesSeen = 0;
    // Asked before every engine step: a finished pass is shown, the reading log gets its
    // turn, a failed CSV write stops.
    const auto enough = [&] {
        recorder.pump();
        for (; passesSeen < session.completedPasses(); ++passesSeen)
            monitor.passEnded();
        return !monitor.csvGood() || (passes && monitor.passes() >= *passes);
    };

    // Silent units are passed by the engine; only an unanswered search ends its work. The
    // line is then searched again, the failed search counting as a pass.
    Session::Outcome outcome;
    for (;;) {
        outcome = session.search();
        if (outcome == Session::Outcome::Done) {
            passesSeen = 0;
            monitor.setUnitCount(session.unitCount());
            outcome = session.run(enough);
        }
        if (outcome != Session::Outcome::NoResponse)
            break;
        session.report(outcome);
        monitor.searchFailed();
        monitor.passEnded();
        if (enough())
            break;
    }
    monitor.finish();

    const bool allKept = recorder.finish();
    if (!monitor.csvGood()) {
        std::cerr << "trelvo-cli: " << csv.error() << '\n';
        return ExitCode::OutputUnwritable;
    }
    if (!allKept)
        return ExitCode::OutputUnwritable;
    switch (outcome) {
    case Session::Outcome::DeviceLost:
    case Session::Outcome::Stopped:
        return session.report(outcome);
    default:
        return monitor.silences() > 0 ? ExitCode::Failure : ExitCode::Success;
    }
}

} // namespace trelvocli
