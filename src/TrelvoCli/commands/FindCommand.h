#pragma once

#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commandline/ExitCode.h>

namespace trelvocli {

// trelvo-cli find: which serial lines carry receivers, and (--link N) the alias comN to one.
class FindCommand
{
public:
    static ExitCode run(CommandLine& line);
};

} // namespace trelvocli
