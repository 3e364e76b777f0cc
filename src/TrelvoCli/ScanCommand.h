#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ExitCode.h>

namespace trelvocli {

// trelvo-cli scan
class ScanCommand
{
public:
    static ExitCode run(CommandLine& args);
};

} // namespace trelvocli
