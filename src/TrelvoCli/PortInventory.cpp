#include <TrelvoCli/PortInventory.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

namespace fs = std::filesystem;

namespace trelvocli {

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

std::string resolvedPath(const fs::path& path)
{
    std::error_code error;
    const fs::path resolved = fs::canonical(path, error);
    return error ? path.string() : resolved.string();
}

} // namespace

std::vector<SerialDevice> PortInventory::devices()
{
    std::map<std::string, SerialDevice> found;
    forEachEntry("/dev", [&found](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        if (isSerialLine(name))
            found[entry.path().string()].path = entry.path().string();
    });
    forEachEntry("/dev/serial/by-id", [&found](const fs::directory_entry& entry) {
        const std::string target = resolvedPath(entry.path());
        found[target].path = target;
        found[target].stableNames.push_back(entry.path().string());
    });
    std::vector<SerialDevice> devices;
    for (auto& [path, device] : found) {
        std::sort(device.stableNames.begin(), device.stableNames.end());
        devices.push_back(std::move(device));
    }
    return devices;
}

// The kernel makes a ttyS entry for every on-board port it might have; those that no hardware
// stands behind sit on the platform bus, while real ports belong to pnp, pci, usb and so on.
bool PortInventory::isSerialLine(const std::string& name)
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

std::vector<PortAlias> PortInventory::aliases(const std::string& folder)
{
    std::vector<PortAlias> aliases;
    forEachEntry(folder, [&aliases](const fs::directory_entry& entry) {
        const std::string name = entry.path().filename().string();
        // Exactly what the port name look-up asks for: "com" and a number without leading zeros.
        const std::string digits = name.size() > 3 ? name.substr(3) : std::string();
        if (name.compare(0, 3, "com") != 0 || digits.empty() || digits[0] == '0' ||
            digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
            return;
        PortAlias alias;
        alias.number = std::stoi(digits);
        std::error_code linkError;
        if (fs::is_symlink(entry.symlink_status(linkError)))
            alias.target = fs::read_symlink(entry.path(), linkError).string();
        alias.reachable = fs::exists(entry.path(), linkError);
        aliases.push_back(alias);
    });
    std::sort(aliases.begin(), aliases.end(),
              [](const PortAlias& a, const PortAlias& b) { return a.number < b.number; });
    return aliases;
}

} // namespace trelvocli
