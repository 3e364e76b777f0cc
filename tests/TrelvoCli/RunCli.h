#pragma once

#include <ChildRun.h>

// trelvo-cli as built with these tests.
inline ChildRun runCli(const std::vector<std::string>& arguments,
                       const std::function<void(pid_t, const std::string&)>& onOutput = {})
{
    return ChildRun::run(TRELVO_CLI_PATH, arguments, onOutput);
}
