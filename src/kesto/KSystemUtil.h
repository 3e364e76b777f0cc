#pragma once

#include <kesto/kesto_export.h>
#include <string>

namespace kesto {

class KESTO_EXPORT KSystemUtil
{
public:
    // True when the path names an existing file system entry.
    static bool fileExists(const std::string& path);
    // The per-machine data folder: $TRELVO_DATA_DIR when set, else /var/lib/trelvo.
    static std::string machineDataDirectory();
    // Creates the folder and its parents (mode 2775 for new ones); true when it exists after.
    static bool makeDirectory(const std::string& path);
};

} // namespace kesto
