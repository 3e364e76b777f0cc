#include <Trelvo/line/InterruptSignal.h>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <unistd.h>

namespace trelvo {

namespace {

volatile sig_atomic_t writeEnd = -1;

// Ctrl-C, a stop by the service manager, and the terminal or SSH session closing: each ends the
// work the same orderly way, so that nothing waiting to be written is lost.
constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void makeNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

void InterruptSignal::handle(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    if (writeEnd >= 0 && ::write(writeEnd, &byte, 1) < 0) {
        // The pipe is full: a wake-up is already pending.
    }
    errno = savedErrno;
}

InterruptSignal::InterruptSignal()
{
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    makeNonBlocking(ends[0]);
    makeNonBlocking(ends[1]);
    readEnd_.reset(ends[0]);
    writeEnd = ends[1];

    struct sigaction action
    {};
    action.sa_handler = &InterruptSignal::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (std::size_t index = 0; index < std::size(endingSignals); ++index)
        ::sigaction(endingSignals[index], &action, &previousActions_[index]);
}

InterruptSignal::~InterruptSignal()
{
    if (!readEnd_.isValid())
        return;
    for (std::size_t index = 0; index < std::size(endingSignals); ++index)
        ::sigaction(endingSignals[index], &previousActions_[index], nullptr);
    // The handler's end is a plain number, the one thing a signal handler may read.
    ::close(writeEnd);
    writeEnd = -1;
}

bool InterruptSignal::raised() const
{
    if (!readEnd_.isValid())
        return false;
    pollfd ready{readEnd_.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

} // namespace trelvo
