/*
 * Gives --station when it is given, else the host name. One byte of the zeroed buffer is held back
 * so the name always ends in a terminator, and a failed or empty result gives localhost.
 */
#include <TrelvoCli/Station.h>
#include <unistd.h>

namespace trelvocli {

std::string Station::fromArguments(const CommandLine& args)
{
    if (args.has("station"))
        return args.value("station");
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

} // namespace trelvocli
