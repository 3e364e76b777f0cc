#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ExitCode.h>

namespace trelvocli {

// trelvo-cli dump
class DumpCommand
{
public:
    static ExitCode run(CommandLine& args);
};

} // namespace trelvocli
