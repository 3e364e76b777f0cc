#include <TrelvoCli/commandline/PollOptions.h>
#include <TrelvoCli/commands/PollCommand.h>
#include <TrelvoCli/commands/PollRun.h>

namespace trelvocli {

ExitCode PollCommand::run(CommandLine& args)
{
    const std::optional<PollOptions> options = PollOptions::read(args);
    if (!options)
        return ExitCode::Usage;
    PollRun run(*options);
    return run.run();
}

} // namespace trelvocli
