/*
 * Reaches a serial line through a device server over TCP. open() parses the URL and calls
 * connect(), which resolves the host asynchronously so the lookup is bounded by connectDeadline,
 * then tries each address with a non-blocking connect and tunes keepalive. open() then waits
 * busySettle to catch a server that closes on a second client. write, read and available mark a
 * dead connection through lose(), which keeps the socket, while fail() closes it. All waits go
 * through poll against steady-clock deadlines.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <kesto/KLineUrl.h>
#include <kesto/KTcpTransport.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kesto {

namespace {

// Keepalive probes after 2 s of quiet, one a second, three unanswered end the connection; data
// left unacknowledged for 5 s does too.
constexpr int keepAliveIdleSeconds = 2;
constexpr int keepAliveIntervalSeconds = 1;
constexpr int keepAliveProbes = 3;
constexpr unsigned int unacknowledgedLimitMs = 5000;
// A device server that serves one client at a time takes a second one in and closes on it at
// once; a connection that lasts this long is taken as the line's own.
constexpr auto busySettle = std::chrono::milliseconds(200);
// How long a request may wait for room in the socket's send queue.
constexpr auto sendDeadline = std::chrono::seconds(2);

// Once the deadline has passed this clamps to 0, so poll returns at once instead of taking a
// negative timeout as a wait without limit.
int millisecondsUntil(KTcpTransport::Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - KTcpTransport::Clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

bool waitFor(int fd, short events, KTcpTransport::Clock::time_point deadline)
{
    for (;;) {
        pollfd wait = {fd, events, 0};
        const int result = ::poll(&wait, 1, millisecondsUntil(deadline));
        if (result > 0)
            return true;
        // After EINTR the wait resumes with the time left until the same deadline, so signals do
        // not stretch it.
        if (result == 0 || errno != EINTR)
            return false;
    }
}

void setOption(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// Frees a finished look-up; one still running when its deadline passed is left to the
// resolver's thread, which may still write into it.
struct LookUp
{
    gaicb request{};
    addrinfo hints{};
    std::string host;
    std::string port;
    // freeaddrinfo runs only on a result the resolver filled in. A LookUp released after a failed
    // cancel is never destroyed.
    ~LookUp()
    {
        if (request.ar_result != nullptr)
            ::freeaddrinfo(request.ar_result);
    }
};

} // namespace

KTcpTransport::~KTcpTransport()
{
    close();
}

int KTcpTransport::fail(int errorCode, const std::string& reason)
{
    failure_ = reason;
    close();
    return errorCode;
}

int KTcpTransport::open(const std::string& url, int /*baudRate: set by the device server*/)
{
    std::string error;
    const std::optional<KLineUrl> parsed = KLineUrl::parse(url, error);
    if (!parsed)
        return fail(EINVAL, error);
    if (const int code = connect(*parsed); code != 0)
        return code;
    // Waits out the busy test, reading away what the line sent before this user came.
    const Clock::time_point settled = Clock::now() + busySettle;
    std::vector<unsigned char> stale;
    // Each wakeup drains what is queued. A read that fails means the server closed on this client,
    // which is how a busy server answers. When no input arrives before the deadline, the loop ends
    // and the line is taken as this user's.
    while (awaitInput(settled)) {
        if (!read(stale))
            return fail(EBUSY, "in use by another program");
    }
    return 0;
}

int KTcpTransport::connect(const KLineUrl& url)
{
    // Clearing hungUp_ and failure_ lets a transport whose connection was lost be connected again.
    close();
    hungUp_ = false;
    failure_.clear();
    endpoint_ = url.endpoint();
    const Clock::time_point deadline = Clock::now() + connectDeadline;

    auto lookUp = std::make_unique<LookUp>();
    lookUp->host = url.host();
    lookUp->port = url.port();
    lookUp->hints.ai_socktype = SOCK_STREAM;
    lookUp->hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    lookUp->request.ar_name = lookUp->host.c_str();
    lookUp->request.ar_service = lookUp->port.c_str();
    lookUp->request.ar_request = &lookUp->hints;
    gaicb* requests[] = {&lookUp->request};
    // GAI_NOWAIT returns at once; the waiting happens in gai_suspend below, bounded by the
    // deadline.
    if (::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0)
        return fail(EHOSTUNREACH, "the host " + url.host() + " cannot be looked up");
    int suspended = 0;
    do {
        const int wait = millisecondsUntil(deadline);
        // The milliseconds left are split for timespec: 1500 ms becomes 1 s and 500000000 ns.
        const timespec timeout = {wait / 1000, (wait % 1000) * 1'000'000L};
        suspended = ::gai_suspend(requests, 1, &timeout);
    } while (suspended == EAI_INTR && Clock::now() < deadline);
    const int lookUpResult = ::gai_error(&lookUp->request);
    if (lookUpResult == EAI_INPROGRESS) {
        // The resolver's thread may still be writing into a request it could not cancel, so the
        // unique_ptr gives it up instead of freeing it.
        if (::gai_cancel(&lookUp->request) == EAI_NOTCANCELED)
            lookUp.release(); // NOLINT: the resolver thread still owns it
        return fail(ETIMEDOUT, "the host " + url.host() + " was not found in time");
    }
    if (lookUpResult != 0)
        return fail(EHOSTUNREACH, "the host " + url.host() + " is not known (" +
                                      ::gai_strerror(lookUpResult) + ")");
    // ECONNREFUSED is kept only when no address is tried. Otherwise the code from the last address
    // tried is the one reported.
    int code = ECONNREFUSED;
    for (const addrinfo* address = lookUp->request.ar_result; address != nullptr;
         address = address->ai_next) {
        code = connectTo(*address, deadline);
        if (code == 0)
            break;
    }
    if (code == ETIMEDOUT)
        return fail(code, endpoint_ + " did not answer within " +
                              std::to_string(connectDeadline.count()) + " s");
    if (code == ECONNREFUSED)
        return fail(code, endpoint_ + " refused the connection (nothing listens there)");
    if (code != 0)
        return fail(code, endpoint_ + ": " + std::strerror(code));
    const int fd = fd_.get();
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, keepAliveIdleSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, keepAliveIntervalSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, keepAliveProbes);
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(unacknowledgedLimitMs));
    return 0;
}

int KTcpTransport::connectTo(const addrinfo& address, Clock::time_point deadline)
{
    fd_.reset(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                       address.ai_protocol));
    if (!fd_.isValid())
        return errno;
    // The socket is non-blocking, so connect normally returns EINPROGRESS, and completion shows up
    // as writability.
    if (::connect(fd_.get(), address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    if (!waitFor(fd_.get(), POLLOUT, deadline))
        return ETIMEDOUT;
    int error = 0;
    socklen_t length = sizeof error;
    // Writability alone does not mean success. SO_ERROR holds the outcome of the connect: 0, or a
    // code such as ECONNREFUSED.
    if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

void KTcpTransport::close()
{
    fd_.reset();
}

bool KTcpTransport::awaitInput(Clock::time_point deadline) const
{
    return fd_.isValid() && waitFor(fd_.get(), POLLIN, deadline);
}

bool KTcpTransport::lose(int errorCode)
{
    hungUp_ = true;
    // Code 0 stands for an orderly close by the server; read() passes 0 for a negative
    // readAvailable result.
    failure_ = errorCode == 0 ? endpoint_ + " closed the connection"
                              : "the connection to " + endpoint_ + " was lost (" +
                                    std::strerror(errorCode) + ")";
    return false;
}

bool KTcpTransport::write(const std::string& bytes)
{
    if (!fd_.isValid() || hungUp_)
        return false;
    // One deadline covers the whole message, so several slow partial sends still give up 2 s after
    // the call began.
    const Clock::time_point deadline = Clock::now() + sendDeadline;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
        const ssize_t written =
            ::send(fd_.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            if (!waitFor(fd_.get(), POLLOUT, deadline))
                return lose(ETIMEDOUT);
        } else {
            return lose(errno);
        }
    }
    return true;
}

bool KTcpTransport::read(std::vector<unsigned char>& bytes)
{
    if (!fd_.isValid() || hungUp_)
        return false;
    const int result = fd_.readAvailable(bytes);
    // A result of 0 is success. A positive result is passed on as an errno, and a negative one as
    // 0, so it reads as the server closing.
    return result == 0 || lose(result < 0 ? 0 : result);
}

int KTcpTransport::available()
{
    if (!fd_.isValid() || hungUp_)
        return 0;
    int count = 0;
    if (::ioctl(fd_.get(), FIONREAD, &count) == 0 && count > 0)
        return count;
    // Nothing queued: a closed or broken connection shows here, not in a count.
    unsigned char probe = 0;
    // MSG_PEEK leaves the byte queued for read(), and MSG_DONTWAIT keeps the probe from blocking.
    // 0 means an orderly close, and EAGAIN means merely idle.
    const ssize_t got = ::recv(fd_.get(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
        lose(got == 0 ? 0 : errno);
    return 0;
}

} // namespace kesto
