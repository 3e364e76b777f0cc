#include <algorithm>
#include <filesystem>
#include <functional>
#include <kesto/KPortName.h>
#include <kesto/KSerialDevices.h>
#include <map>

namespace fs = std::filesystem;

namespace kesto {

namespace {

// Name prefixes of tty devices that are serial lines (on-board, USB, modem class, SoC UARTs).
const char* const serialPrefixes[] = {"ttyS",     "ttyUSB", "ttyACM", "ttyAMA",
                                      "ttyXRUSB", "ttymxc", "rfcomm"};

bool isSerialName(const std::string& name)
{
    return std::any_of(std::begin(serialPrefixes), std::end(serialPrefixes),
                       [&name](const char* prefix) { return name.rfind(prefix, 0) == 0; });
}

// Visits a folder's entries; a missing or unreadable folder has none.
void forEachEntry(const fs::path& folder,
                  const std::function<void(const fs::directory_entry&)>& visit)
{
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        visit(*it);
}

// The device a name leads to, links resolved; empty when it leads nowhere.
std::string realDevice(const fs::path& name)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(name, error);
    return error ? std::string() : resolved.string();
}

} // namespace

std::vector<KSerialDevice> KSerialDevices::list(const KDeviceFolders& folders)
{
    std::map<std::string, KSerialDevice> found;
    forEachEntry(folders.devices, [&found](const fs::directory_entry& entry) {
        if (isSerialLine(entry.path().filename().string()))
            if (const std::string device = realDevice(entry.path()); !device.empty())
                found[device].path = device;
    });
    forEachEntry(folders.stableNames, [&found](const fs::directory_entry& entry) {
        if (const std::string device = realDevice(entry.path()); !device.empty()) {
            found[device].path = device;
            found[device].stableNames.push_back(entry.path().string());
        }
    });
    std::vector<KSerialDevice> devices;
    for (auto& [path, device] : found) {
        std::sort(device.stableNames.begin(), device.stableNames.end());
        devices.push_back(std::move(device));
    }
    return devices;
}

// The kernel makes a ttyS entry for every on-board port it might have; those that no hardware
// stands behind sit on the platform bus, while real ports belong to pnp, pci, usb and so on.
bool KSerialDevices::isSerialLine(const std::string& name)
{
    if (!isSerialName(name))
        return false;
    if (name.rfind("ttyS", 0) != 0)
        return true;
    const fs::path device = fs::path("/sys/class/tty") / name / "device";
    std::error_code error;
    if (!fs::exists(device, error))
        return false;
    const fs::path subsystem = fs::read_symlink(device / "subsystem", error);
    return error || subsystem.filename() != "platform";
}

std::vector<KPortAlias> KSerialDevices::aliases(const std::string& folder)
{
    std::vector<KPortAlias> aliases;
    forEachEntry(folder, [&aliases](const fs::directory_entry& entry) {
        KPortAlias alias;
        alias.number = KPortName::aliasNumber(entry.path().filename().string());
        if (alias.number == 0)
            return;
        std::error_code linkError;
        if (fs::is_symlink(entry.symlink_status(linkError)))
            alias.target = fs::read_symlink(entry.path(), linkError).string();
        alias.url = KPortName::aliasUrl(entry.path().string());
        // Whether a device server answers shows only when the line is opened.
        alias.reachable = !alias.url.empty() || fs::exists(entry.path(), linkError);
        aliases.push_back(alias);
    });
    std::sort(aliases.begin(), aliases.end(),
              [](const KPortAlias& a, const KPortAlias& b) { return a.number < b.number; });
    return aliases;
}

} // namespace kesto
