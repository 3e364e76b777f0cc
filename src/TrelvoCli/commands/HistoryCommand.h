#pragma once

#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commandline/ExitCode.h>

namespace trelvocli {

// trelvo-cli history: the kept unit reports, read back from the database.
class HistoryCommand
{
public:
    static ExitCode run(CommandLine& line);
};

} // namespace trelvocli
