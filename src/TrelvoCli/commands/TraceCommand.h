/*
 * Declares the entry point of trace, run with the parsed command line.
 */
#pragma once

#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commandline/ExitCode.h>

namespace trelvocli {

// trelvo-cli trace
class TraceCommand
{
public:
    static ExitCode run(CommandLine& args);
};

} // namespace trelvocli
