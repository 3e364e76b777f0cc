#pragma once

#include <string>

namespace trelvocli {

// The port the window program stores in its settings file: the value of the row 'comPort' of
// the table basics in settings.ovix in the data folder. Read only; never created or changed.
class StoredPort
{
public:
    static constexpr int defaultNumber = 3;

    // "COM" and the stored number; COM3 when the file or the row is missing. False with the
    // reason in error when the file cannot be read or holds no port number.
    static bool read(std::string& portName, std::string& error);

private:
    static std::string settingsFilePath();
};

} // namespace trelvocli
