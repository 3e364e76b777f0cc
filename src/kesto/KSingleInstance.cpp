#include <cstdlib>
#include <fcntl.h>
#include <kesto/KSingleInstance.h>
#include <kesto/KStringUtil.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesto {

namespace {

std::string runtimeDirectory()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime != '\0')
        return runtime;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    const std::string folder = base + "/kesto-" + KStringUtil::toString(::getuid());
    ::mkdir(folder.c_str(), 0700);
    return folder;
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

KSingleInstance::~KSingleInstance()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string KSingleInstance::lockFilePath(const std::string& key)
{
    return runtimeDirectory() + "/" + fileNameFor(key) + ".lock";
}

bool KSingleInstance::isAnotherInstanceRunning()
{
    if (held_)
        return false;
    if (fd_ < 0)
        fd_ = ::open(lockFilePath(key_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0)
        return false; // No place for a lock: let the program run rather than refuse it.
    held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    return !held_;
}

} // namespace kesto
