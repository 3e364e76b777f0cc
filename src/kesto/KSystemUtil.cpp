/*
 * Finds the folders the program keeps data and state in, and creates them so that a group of
 * serial-port users can share them. Data lookup prefers an environment override to the build's
 * path, and state lookup follows XDG with a home-folder fallback. makeDirectory and
 * shareWithFolderGroup together keep the setgid, group-writable layout for folders and for the
 * files inside them.
 */
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <kesto/KSystemConfig.h>
#include <kesto/KSystemUtil.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesto {

namespace {

// A folder root makes belongs to the serial-port users, as the one the package installs
// does; root's own group would lock them out of the port setting. False when that fails.
bool handToSerialPortUsers(const std::string& folder)
{
    // A non-root caller keeps its own group, so no chown is tried. A system with no dialout group
    // also counts as success.
    if (::geteuid() != 0)
        return true;
    const struct group* serialPortUsers = ::getgrnam("dialout");
    return serialPortUsers == nullptr ||
           ::chown(folder.c_str(), static_cast<uid_t>(-1), serialPortUsers->gr_gid) == 0;
}

} // namespace

bool KSystemUtil::fileExists(const std::string& path)
{
    struct stat info
    {};
    // An empty path gives false without calling stat. stat follows symbolic links, so a link to
    // nothing counts as missing.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string KSystemUtil::machineDataDirectory()
{
    const char* overridden = std::getenv("TRELVO_DATA_DIR");
    if (overridden != nullptr && *overridden != '\0')
        return overridden;
    return installedDataDirectory();
}

std::string KSystemUtil::installedDataDirectory()
{
    return KESTO_MACHINE_DATA_DIR;
}

std::string KSystemUtil::userStateDirectory()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only absolute values are used; an empty or relative value falls through to HOME.
    if (state != nullptr && *state == '/')
        return std::string(state) + "/trelvo";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return std::string(home) + "/.local/state/trelvo";
    return std::string();
}

std::string KSystemUtil::dataDirectoryAdvice()
{
    return "set TRELVO_DATA_DIR to a folder you can write (export "
           "TRELVO_DATA_DIR=$HOME/trelvo-data), or have an administrator install the data folder "
           "(the trelvo package, or sudo cmake --install for a source build) and add you to group "
           "dialout (sudo usermod -aG dialout $USER, then log in again)";
}

bool KSystemUtil::makeDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    // Visits each prefix that ends before a slash. The search starts at 1 so a leading '/' gives
    // no empty prefix: "/a/b" tries "/a", then "/a/b".
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        // Group-writable with setgid, so the dialout group shares the port setting. mkdir
        // drops setgid and applies the umask, hence the chmod of a folder made here; chown
        // comes first because it clears setgid.
        if (::mkdir(prefix.c_str(), 02775) == 0) {
            if (!handToSerialPortUsers(prefix))
                return false;
            ::chmod(prefix.c_str(), 02775);
        } else if (errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos)
            break;
    }
    struct stat info
    {};
    // EEXIST is accepted for every prefix, so this check is what rejects a path whose last part is
    // an existing plain file.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::optional<std::pair<unsigned long long, unsigned long long>>
KSystemUtil::fileIdentity(const std::string& path)
{
    struct stat status = {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return std::make_pair(static_cast<unsigned long long>(status.st_dev),
                          static_cast<unsigned long long>(status.st_ino));
}

bool KSystemUtil::isWritableDirectory(const std::string& path)
{
    return ::access(path.empty() ? "." : path.c_str(), W_OK) == 0;
}

bool KSystemUtil::shareWithFolderGroup(const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    struct stat folderStatus = {};
    struct stat fileStatus = {};
    // A folder without setgid is not shared, so the file is left as it is and true is returned. A
    // folder that stat cannot read is treated the same way.
    if (::stat(folder.empty() ? "." : folder.c_str(), &folderStatus) != 0 ||
        (folderStatus.st_mode & S_ISGID) == 0)
        return true;
    if (::stat(path.c_str(), &fileStatus) != 0)
        return false;
    const mode_t shared = fileStatus.st_mode | S_IRGRP | S_IWGRP;
    // chmod is skipped when group read and write are already set. The mask drops the file-type
    // bits that stat puts in st_mode.
    return shared == fileStatus.st_mode || ::chmod(path.c_str(), shared & 07777) == 0;
}

} // namespace kesto
