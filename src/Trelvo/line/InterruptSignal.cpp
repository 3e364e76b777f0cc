#include <Trelvo/line/InterruptSignal.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace trelvo {

namespace {

// Shared by the handler, which may run on any thread, and the owner's thread; only an atomic
// that needs no lock may be touched from a signal handler.
std::atomic<int> writeEnd{-1};
// Handlers between reading writeEnd and finishing their write, which the pipe must outlive.
std::atomic<int> handlersWriting{0};
static_assert(std::atomic<int>::is_always_lock_free);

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
    ++handlersWriting;
    const char byte = 1;
    if (const int end = writeEnd; end >= 0 && ::write(end, &byte, 1) < 0) {
        // The pipe is full: a wake-up is already pending.
    }
    --handlersWriting;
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
    // Cleared first, and closed only once no handler still holds the number: a descriptor
    // closed under a handler on another thread could be reused and written into.
    const int end = writeEnd.exchange(-1);
    while (handlersWriting > 0)
        std::this_thread::yield();
    ::close(end);
}

bool InterruptSignal::raised() const
{
    if (!readEnd_.isValid())
        return false;
    pollfd ready{readEnd_.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

} // namespace trelvo
