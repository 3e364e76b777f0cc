#include <cstdlib>
#include <fcntl.h>
#include <kesto/KSingleInstance.h>
#include <kesto/KStringUtil.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesto {

namespace {

// A folder of this user's where a lock file may live. lstat: in a shared temp folder a link
// planted by someone else must not count.
bool isOwnFolder(const std::string& path, bool followLink)
{
    struct stat info
    {};
    const int found = followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    return found == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// $XDG_RUNTIME_DIR when it names a folder of ours; otherwise, as Qt does, a private 0700
// folder of the user's under the temp folder.
std::string runtimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0' && isOwnFolder(runtime, true))
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    const std::string folder = base + "/kesto-" + KStringUtil::toString(::getuid());
    ::mkdir(folder.c_str(), 0700);
    return isOwnFolder(folder, false) ? folder : std::string();
}

// Only characters that are safe in a file name survive; the rest become '_'.
std::string fileNameFor(const std::string& key)
{
    std::string name = key;
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!safe)
            c = '_';
    }
    return name;
}

} // namespace

KSingleInstance::KSingleInstance(const std::string& key) : key_(key)
{}

KSingleInstance::~KSingleInstance() = default;

std::string KSingleInstance::lockFilePath(const std::string& key)
{
    const std::string folder = runtimeDirectory();
    return folder.empty() ? std::string() : folder + "/" + fileNameFor(key) + ".lock";
}

bool KSingleInstance::isAnotherInstanceRunning()
{
    if (held_)
        return false;
    if (!lock_.isValid()) {
        const std::string path = lockFilePath(key_);
        if (!path.empty())
            lock_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    }
    if (!lock_.isValid())
        return false; // No place for a lock: let the program run rather than refuse it.
    held_ = ::flock(lock_.get(), LOCK_EX | LOCK_NB) == 0;
    return !held_;
}

} // namespace kesto
