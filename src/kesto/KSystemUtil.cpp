#include <cerrno>
#include <cstdlib>
#include <kesto/KSystemUtil.h>
#include <sys/stat.h>

namespace kesto {

bool KSystemUtil::fileExists(const std::string& path)
{
    struct stat info
    {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string KSystemUtil::machineDataDirectory()
{
    const char* overridden = std::getenv("TRELVO_DATA_DIR");
    if (overridden != nullptr && *overridden != '\0')
        return overridden;
    return "/var/lib/trelvo";
}

bool KSystemUtil::makeDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        // Group-writable with setgid, so the dialout group shares the port setting. mkdir
        // drops setgid and applies the umask, hence the chmod of a folder made here.
        if (::mkdir(prefix.c_str(), 02775) == 0)
            ::chmod(prefix.c_str(), 02775);
        else if (errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat info
    {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace kesto
