#include <fcntl.h>
#include <gtest/gtest.h>
#include <kesto/KFileDescriptor.h>
#include <unistd.h>
#include <utility>

using kesto::KFileDescriptor;

namespace {

bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

} // namespace

TEST(KFileDescriptor, ClosesWhatItOwnsExactlyOnce)
{
    int fd = -1;
    {
        KFileDescriptor owner(openNull());
        fd = owner.get();
        ASSERT_TRUE(isOpen(fd));
        // Moved on: the new owner holds it, the old one holds nothing and closes nothing.
        KFileDescriptor next(std::move(owner));
        EXPECT_FALSE(owner.isValid());
        EXPECT_EQ(next.get(), fd);
        KFileDescriptor assigned;
        assigned = std::move(next);
        EXPECT_TRUE(isOpen(fd));
        // Taking another descriptor closes the one held.
        assigned.reset(openNull());
        EXPECT_NE(assigned.get(), -1);
        EXPECT_FALSE(isOpen(fd));
        fd = assigned.get();
    }
    EXPECT_FALSE(isOpen(fd)) << "closed when its owner went";

    KFileDescriptor owner(openNull());
    const int released = owner.release();
    EXPECT_FALSE(owner.isValid());
    EXPECT_TRUE(isOpen(released)) << "release gives it up without closing";
    ::close(released);
}
