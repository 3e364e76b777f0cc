#pragma once

#include <kesto/KFileDescriptor.h>
#include <kesto/kesto_export.h>
#include <string>

namespace kesto {

// Process-wide guard for one key: an exclusive flock on "<key>.lock" in $XDG_RUNTIME_DIR
// (else a private folder of the user's in the temp folder). The kernel drops the lock when
// the holder dies, so a crashed copy never blocks the next start.
class KESTO_EXPORT KSingleInstance
{
public:
    explicit KSingleInstance(const std::string& key);
    ~KSingleInstance();
    KSingleInstance(const KSingleInstance&) = delete;
    KSingleInstance& operator=(const KSingleInstance&) = delete;

    // True when another live guard holds the same key.
    bool isAnotherInstanceRunning();

    // Empty when the user has no private folder for it (the guard then lets every copy run).
    static std::string lockFilePath(const std::string& key);

private:
    std::string key_;
    KFileDescriptor lock_;
    bool held_ = false;
};

} // namespace kesto

using KWin32SingleInstance = kesto::KSingleInstance;
namespace kesto {
using KWin32SingleInstance = KSingleInstance;
}
