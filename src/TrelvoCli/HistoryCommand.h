#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ExitCode.h>

namespace trelvocli {

// trelvo-cli history: the kept unit reports, read back from the database.
class HistoryCommand
{
public:
    static ExitCode run(CommandLine& line);
};

} // namespace trelvocli
