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

} // namespace kesto
