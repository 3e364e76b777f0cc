#pragma once

#include <TrelvoCli/CommandLine.h>
#include <string>

namespace trelvocli {

// The name a reading or a commissioning record is kept under: --station, else the host name.
class Station
{
public:
    static std::string fromArguments(const CommandLine& args);
};

} // namespace trelvocli
