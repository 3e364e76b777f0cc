#pragma once

#include <kesto/kesto_export.h>
#include <string>
#include <vector>

namespace kesto {

// Where serial devices and their other names are looked for; tests point these elsewhere.
struct KESTO_EXPORT KDeviceFolders
{
    std::string devices = "/dev";
    std::string stableNames = "/dev/serial/by-id";
};

// One serial device, under its real path, with the stable links that lead to it.
struct KESTO_EXPORT KSerialDevice
{
    std::string path;                     // links resolved
    std::vector<std::string> stableNames; // its /dev/serial/by-id links, sorted
};

// A COMn alias file in the data folder.
struct KESTO_EXPORT KPortAlias
{
    int number = 0;     // n of COMn
    std::string target; // where the link points (empty for a plain file)
    std::string url;    // the network line a plain file names (empty for a link)
    bool reachable = false;
};

// The serial devices of this machine and the COMn aliases of a folder.
class KESTO_EXPORT KSerialDevices
{
public:
    // Every distinct serial device, by path; a link that leads nowhere is left out.
    static std::vector<KSerialDevice> list(const KDeviceFolders& folders = KDeviceFolders());
    // The alias files a COMn look-up would find, by number.
    static std::vector<KPortAlias> aliases(const std::string& folder);
    // A tty name of a serial line: a known prefix (on-board, USB, modem class, SoC UARTs), and
    // for the on-board names hardware behind it. USB and modem-class devices exist only while
    // plugged in.
    static bool isSerialLine(const std::string& name);
};

} // namespace kesto
