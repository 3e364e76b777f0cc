/*
 * Prints three lists to stdout: the serial devices with their stable names, the COM aliases in the
 * machine data directory with where each points, and the stored port with its resolved device
 * path. Every name is escaped for the terminal. The command returns Success even when a list is
 * empty or the stored port is unreadable.
 */
#include <TrelvoCli/commandline/StoredPort.h>
#include <TrelvoCli/commands/PortsCommand.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <iostream>
#include <kesto/KPortName.h>
#include <kesto/KSerialDevices.h>
#include <kesto/KSerialPort.h>
#include <kesto/KSystemUtil.h>

namespace trelvocli {

ExitCode PortsCommand::run(CommandLine&)
{
    std::cout << "Serial devices:\n";
    const auto devices = kesto::KSerialDevices::list();
    if (devices.empty())
        std::cout << "  (none)\n";
    for (const kesto::KSerialDevice& device : devices) {
        std::cout << "  " << TerminalText::escaped(device.path);
        for (const std::string& name : device.stableNames)
            std::cout << "  " << TerminalText::escaped(name);
        std::cout << '\n';
    }

    const std::string folder = kesto::KSystemUtil::machineDataDirectory();
    std::cout << "\nCOM aliases in " << folder << ":\n";
    const auto aliases = kesto::KSerialDevices::aliases(folder);
    if (aliases.empty())
        std::cout << "  (none)\n";
    for (const kesto::KPortAlias& alias : aliases) {
        // An alias that has a URL is shown by the URL, otherwise by its target.
        const std::string& target = alias.url.empty() ? alias.target : alias.url;
        // With neither a URL nor a target, the alias is shown as "(not a link)".
        std::cout << "  " << kesto::KPortName::comName(static_cast<unsigned int>(alias.number))
                  << " -> " << (target.empty() ? "(not a link)" : TerminalText::escaped(target));
        if (!alias.reachable)
            std::cout << "  (missing)";
        std::cout << '\n';
    }

    std::string stored;
    std::string error;
    std::cout << "\nStored port: ";
    if (StoredPort::read(stored, error))
        std::cout << TerminalText::escaped(stored) << " -> "
                  << TerminalText::escaped(kesto::KSerialPort::resolveDevicePath(stored)) << '\n';
    else
        std::cout << "unreadable (" << error << ")\n";
    return ExitCode::Success;
}

} // namespace trelvocli
