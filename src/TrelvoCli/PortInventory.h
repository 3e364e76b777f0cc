#pragma once

#include <string>
#include <vector>

namespace trelvocli {

struct SerialDevice
{
    std::string path;
    std::vector<std::string> stableNames; // its links in /dev/serial/by-id
};

struct PortAlias
{
    int number = 0;     // n of COMn
    std::string target; // where the link points (empty for a plain file)
    bool reachable = false;
};

// What `ports` shows: the serial devices of this machine and the COMn aliases of a folder.
class PortInventory
{
public:
    static std::vector<SerialDevice> devices();
    static std::vector<PortAlias> aliases(const std::string& folder);
    // False for a legacy ttyS entry that no hardware stands behind (the kernel makes them for
    // every port it might have); true for other tty names that /sys knows.
    static bool hasHardware(const std::string& name);
};

} // namespace trelvocli
