/*
 * Opens the line named by --port, searches it once and prints how many units answered. A bad link
 * option gives Usage, and a failed open or search gives that outcome's exit code.
 */
#include <Trelvo/line/LineSession.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/commands/ScanCommand.h>
#include <iostream>

namespace trelvocli {

using trelvo::LineSession;

ExitCode ScanCommand::run(CommandLine& args)
{
    const std::optional<LinkOptions> link = LinkArguments::read(args);
    if (!link)
        return ExitCode::Usage;
    LineSession session(*link);
    LineReport::follow(session, args);
    if (const ExitCode opened = LineReport::open(session, args.value("port"));
        opened != ExitCode::Success)
        return opened;
    const LineSession::Outcome outcome = session.search();
    if (outcome != LineSession::Outcome::Done)
        return LineReport::outcome(session, outcome);
    std::cout << session.unitCount() << '\n';
    return ExitCode::Success;
}

} // namespace trelvocli
