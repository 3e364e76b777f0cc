#pragma once

#include <string>

namespace trelvocli {

// The port the window program stores in its settings file in the data folder. Read only;
// never created or changed.
class StoredPort
{
public:
    // "COM" and the stored number; the window's default when the file or the row is missing.
    // False with the reason in error when the file cannot be read or holds no port number.
    static bool read(std::string& portName, std::string& error);
};

} // namespace trelvocli
