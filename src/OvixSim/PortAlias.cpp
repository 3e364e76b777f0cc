/*
 * Manages a symbolic link in the machine data folder, named after a port number and pointing at a
 * device path. create() makes the folder and the link and replaces only a dangling link. The
 * destructor removes the link only if this object made it and it still points at the same device.
 */
#include <OvixSim/PortAlias.h>
#include <cerrno>
#include <cstring>
#include <kesto/KPortName.h>
#include <kesto/KSystemUtil.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovixsim {

namespace {

// readlink does not terminate the text, so the returned length bounds the string; failure gives
// "".
std::string linkTarget(const std::string& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

PortAlias::PortAlias(unsigned int portNumber, std::string device)
    : path_(kesto::KSystemUtil::machineDataDirectory() + "/" +
            kesto::KPortName::aliasName(static_cast<int>(portNumber))),
      device_(std::move(device))
{}

PortAlias::~PortAlias()
{
    // Only our own link: someone may have replaced it meanwhile.
    if (created_ && linkTarget(path_) == device_)
        ::unlink(path_.c_str());
}

bool PortAlias::create(std::string& error)
{
    const std::string folder = kesto::KSystemUtil::machineDataDirectory();
    if (!kesto::KSystemUtil::makeDirectory(folder)) {
        error = "cannot create the data folder " + folder + ": " + std::strerror(errno) + "; " +
                kesto::KSystemUtil::dataDirectoryAdvice();
        return false;
    }
    struct stat existing
    {};
    if (::lstat(path_.c_str(), &existing) == 0) {
        struct stat target
        {};
        // A link whose target stat can reach counts as live; anything that is not a link is
        // refused too.
        if (!S_ISLNK(existing.st_mode) || ::stat(path_.c_str(), &target) == 0) {
            error = path_ + " already exists and is in use";
            return false;
        }
        ::unlink(path_.c_str());
    }
    if (::symlink(device_.c_str(), path_.c_str()) != 0) {
        error = "cannot create " + path_ + ": " + std::strerror(errno) + "; " +
                kesto::KSystemUtil::dataDirectoryAdvice();
        return false;
    }
    created_ = true;
    return true;
}

} // namespace ovixsim
