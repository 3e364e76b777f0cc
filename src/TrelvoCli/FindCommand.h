#pragma once

#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ExitCode.h>

namespace trelvocli {

// trelvo-cli find: which serial lines carry receivers, and (--link N) the alias comN to one.
class FindCommand
{
public:
    static ExitCode run(CommandLine& line);
};

} // namespace trelvocli
