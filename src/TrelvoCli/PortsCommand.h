#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ExitCode.h>

namespace trelvocli {

// trelvo-cli ports
class PortsCommand
{
public:
    static ExitCode run(CommandLine& args);
};

} // namespace trelvocli
