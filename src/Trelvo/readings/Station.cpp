/*
 * Names the station after the host.
 */
#include <Trelvo/readings/Station.h>
#include <unistd.h>

namespace trelvo {

std::string Station::defaultName()
{
    char name[256] = {};
    // Passing one byte less keeps the last zero, so a truncated name stays terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

} // namespace trelvo
