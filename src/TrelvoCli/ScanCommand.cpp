/*
 * Runs scan. It builds the link options, opens the port, searches the line and prints only the
 * unit count on stdout. Any other outcome is handed to Session::report, which explains it on
 * stderr and picks the exit code.
 */
#include <TrelvoCli/ScanCommand.h>
#include <TrelvoCli/Session.h>
#include <iostream>

namespace trelvocli {

ExitCode ScanCommand::run(CommandLine& args)
{
    const std::optional<LinkOptions> link = Session::linkOptions(args);
    if (!link)
        return ExitCode::Usage;
    Session session(args.has("verbose"), *link);
    if (const ExitCode opened = session.open(args.value("port")); opened != ExitCode::Success)
        return opened;
    const Session::Outcome outcome = session.search();
    // Only Done prints a count. Interrupted, NoResponse, DeviceLost and Stopped each get their own
    // message and exit code.
    if (outcome != Session::Outcome::Done)
        return session.report(outcome);
    std::cout << session.unitCount() << '\n';
    return ExitCode::Success;
}

} // namespace trelvocli
