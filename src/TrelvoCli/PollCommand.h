#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ExitCode.h>

namespace trelvocli {

// trelvo-cli poll
class PollCommand
{
public:
    static ExitCode run(CommandLine& args);
};

} // namespace trelvocli
