#include <TrelvoCli/ScanCommand.h>
#include <TrelvoCli/Session.h>
#include <iostream>

namespace trelvocli {

ExitCode ScanCommand::run(CommandLine& line)
{
    Session session(line.has("verbose"));
    if (const ExitCode opened = session.open(line.value("port")); opened != ExitCode::Success)
        return opened;
    const Session::Outcome outcome = session.search();
    if (outcome != Session::Outcome::Done)
        return session.report(outcome);
    std::cout << session.unitCount() << '\n';
    return ExitCode::Success;
}

} // namespace trelvocli
