#pragma once

#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commandline/ExitCode.h>

namespace trelvocli {

// trelvo-cli upgrade-db: brings a readings table of an earlier version up to date on its own,
// for an operator who wants a long upgrade out of the logger's start.
class UpgradeDbCommand
{
public:
    static ExitCode run(CommandLine& line);
};

} // namespace trelvocli
