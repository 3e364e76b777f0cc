/*
 * Declares the configure command's entry point, which returns an exit code.
 */
#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ExitCode.h>

namespace trelvocli {

// trelvo-cli configure
class ConfigureCommand
{
public:
    static ExitCode run(CommandLine& args);
};

} // namespace trelvocli
