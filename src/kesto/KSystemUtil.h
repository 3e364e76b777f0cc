#pragma once

#include <kesto/kesto_export.h>
#include <optional>
#include <string>
#include <utility>

namespace kesto {

class KESTO_EXPORT KSystemUtil
{
public:
    // True when the path names an existing file system entry.
    static bool fileExists(const std::string& path);
    // The per-machine data folder: $TRELVO_DATA_DIR when set, else the one below the install
    // prefix's state folder (/var/lib/trelvo for /usr).
    static std::string machineDataDirectory();
    // The data folder this build uses when $TRELVO_DATA_DIR is unset.
    static std::string installedDataDirectory();
    // The user's own state folder for this program: $XDG_STATE_HOME/trelvo, else
    // ~/.local/state/trelvo; empty when neither can be named.
    static std::string userStateDirectory();
    // How to go on when the data folder cannot be created or written: the variable that names
    // another one, or the installation and group that make it writable.
    static std::string dataDirectoryAdvice();
    // Creates the folder and its parents (mode 2775 for new ones, group dialout when made by
    // root); true when it exists after.
    static bool makeDirectory(const std::string& path);
    // The device and inode of the file at path, which tell a file removed and made anew (or
    // replaced) from the one opened before; none when there is no such file.
    static std::optional<std::pair<unsigned long long, unsigned long long>>
    fileIdentity(const std::string& path);
    // True when this process may make files in the folder.
    static bool isWritableDirectory(const std::string& path);
    // A file just made in a folder that its group shares (setgid, as the data folder is) is
    // made readable and writable by that group too, so that a log made by root stays
    // writable by the service. False when its mode could not be changed.
    static bool shareWithFolderGroup(const std::string& path);
};

} // namespace kesto
