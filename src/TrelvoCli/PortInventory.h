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
    // A tty name of a serial line: a known prefix (on-board, USB, modem class, SoC UARTs), and
    // for the on-board names hardware behind it. USB and modem-class devices exist only while
    // plugged in.
    static bool isSerialLine(const std::string& name);
};

} // namespace trelvocli
