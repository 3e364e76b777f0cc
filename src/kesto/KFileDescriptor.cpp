/*
 * Closes, swaps and gives up the held descriptor, and reads from it until it runs dry.
 */
#include <cerrno>
#include <kesto/KFileDescriptor.h>
#include <unistd.h>

namespace kesto {

KFileDescriptor& KFileDescriptor::operator=(KFileDescriptor&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void KFileDescriptor::reset(int fd)
{
    // Resetting to the descriptor already held leaves it open rather than closing the one being
    // kept.
    if (fd_ >= 0 && fd_ != fd)
        ::close(fd_);
    fd_ = fd;
}

int KFileDescriptor::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int KFileDescriptor::readAvailable(std::vector<unsigned char>& bytes) const
{
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        // Reads repeat until one returns no bytes; an interrupted read is retried, and bytes
        // appended before an end or an error stay in bytes.
        if (got > 0)
            bytes.insert(bytes.end(), buffer, buffer + got);
        else if (got == 0)
            return -1;
        else if (errno == EAGAIN)
            return 0;
        else if (errno != EINTR)
            return errno;
    }
}

} // namespace kesto
