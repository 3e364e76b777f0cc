/*
 * Writes a file by way of a staging file beside it named "<path>.<pid>.partial". open() creates
 * the staging file exclusively. commit() writes all the text, flushes it to disk, closes it and
 * renames it onto the target. Until commit() has closed it, the destructor deletes the staging
 * file, so an abandoned write leaves the target as it was. Every failure message comes from fail()
 * and names the target path.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <kesto/KStagedFile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesto {

KStagedFile::~KStagedFile()
{
    if (file_.isValid())
        ::unlink(staging_.c_str());
}

bool KStagedFile::open(const std::string& path, bool replace, std::string& error)
{
    path_ = path;
    replace_ = replace;
    struct stat existing = {};
    // This is only an early refusal. commit() enforces the same rule again at the move.
    if (!replace && ::stat(path.c_str(), &existing) == 0)
        return fail("the file exists; give --force to replace it", error);
    // Named after this process, so that two runs writing the same file never share one.
    staging_ = path + "." + std::to_string(::getpid()) + ".partial";
    // O_EXCL refuses a leftover staging file of the same name rather than writing into it.
    file_.reset(::open(staging_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file_.isValid())
        return fail(errno == ENOENT ? "its folder does not exist; make it or name another file"
                                    : std::strerror(errno),
                    error);
    return true;
}

bool KStagedFile::commit(std::string_view text, std::string& error)
{
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t count = ::write(file_.get(), text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // A write that returns zero would loop forever, so it is reported as a full disk.
        if (count <= 0)
            return fail(std::strerror(count < 0 ? errno : ENOSPC), error);
        written += static_cast<std::size_t>(count);
    }
    // The data is flushed before the rename so the target name never points at data not yet on
    // disk. release() hands the descriptor to close(), after which the destructor no longer
    // deletes the staging file.
    if (::fsync(file_.get()) != 0 || ::close(file_.release()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(staging_.c_str());
        return fail(reason, error);
    }
    // Without replace, a file made at path meanwhile stays: the move refuses to overwrite it.
    int placed = ::renameat2(AT_FDCWD, staging_.c_str(), AT_FDCWD, path_.c_str(),
                             replace_ ? 0 : RENAME_NOREPLACE);
    if (placed != 0 && errno == EINVAL && !replace_) {
        // A file system that cannot refuse within the move: looked at just before it.
        struct stat existing = {};
        // The comma operator sets errno to EEXIST, so the message below matches the one for a
        // RENAME_NOREPLACE refusal.
        placed = ::stat(path_.c_str(), &existing) == 0
                     ? (errno = EEXIST, -1)
                     : std::rename(staging_.c_str(), path_.c_str());
    }
    // errno is saved here, before unlink can change it.
    const int placeError = errno;
    if (placed != 0)
        ::unlink(staging_.c_str());
    if (placed != 0)
        return fail(placeError == EEXIST ? "the file exists; give --force to replace it"
                                         : std::strerror(placeError),
                    error);
    return true;
}

bool KStagedFile::fail(const std::string& reason, std::string& error)
{
    error = "cannot write " + path_ + ": " + reason;
    return false;
}

} // namespace kesto
