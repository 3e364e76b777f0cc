#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <kesto/KTtyTransport.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kesto {

namespace {

struct BaudRate
{
    int rate;
    speed_t speed;
};

constexpr BaudRate baudRates[] = {
    {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool speedFor(int rate, speed_t& speed)
{
    for (const BaudRate& entry : baudRates) {
        if (entry.rate == rate) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

} // namespace

KTtyTransport::~KTtyTransport()
{
    close();
}

int KTtyTransport::fail(FailedStep step, int errorCode)
{
    failedStep_ = step;
    errorCode_ = errorCode;
    close();
    return errorCode;
}

int KTtyTransport::open(const std::string& devicePath, int baudRate)
{
    hungUp_ = false;
    if (devicePath.empty())
        return fail(FailedStep::Device, ENOENT);
    speed_t speed{};
    if (!speedFor(baudRate, speed))
        return fail(FailedStep::BaudRate, EINVAL);

    fd_.reset(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    const int fd = fd_.get();
    if (fd < 0)
        return fail(FailedStep::Device, errno);
    if (!::isatty(fd))
        return fail(FailedStep::Device, ENOTTY);
    // TIOCEXCL keeps other users out; root ignores it, so a lock shared by our programs too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(FailedStep::Device, errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(FailedStep::Device, errno);

    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return fail(FailedStep::LineSettings, errno);
    foundSettings_ = settings;
    ::cfmakeraw(&settings);
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CSIZE | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    // With VMIN 0 an empty read returns 0 like a hang-up; with 1 and O_NONBLOCK it is EAGAIN.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::cfsetispeed(&settings, speed) != 0 || ::cfsetospeed(&settings, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &settings) != 0)
        return fail(FailedStep::LineSettings, errno);
    // An answer meant for an earlier user of the line must not be taken for a fresh one:
    // flush the driver's queues, then read away what a driver that ignores the flush kept.
    ::tcflush(fd, TCIOFLUSH);
    std::vector<unsigned char> stale;
    read(stale);
    failedStep_ = FailedStep::None;
    errorCode_ = 0;
    return 0;
}

void KTtyTransport::close()
{
    if (!fd_.isValid())
        return;
    if (foundSettings_)
        ::tcsetattr(fd_.get(), TCSANOW, &*foundSettings_);
    foundSettings_.reset();
    ::ioctl(fd_.get(), TIOCNXCL);
    fd_.reset();
}

bool KTtyTransport::write(const std::string& bytes)
{
    if (!fd_.isValid())
        return false;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = ::write(fd_.get(), bytes.data() + sent, bytes.size() - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            // Output queue full: wait until the driver drains it, then go on.
            ::tcdrain(fd_.get());
        } else {
            hungUp_ = hungUp_ || (written < 0 && errno == EIO);
            return false;
        }
    }
    return true;
}

bool KTtyTransport::read(std::vector<unsigned char>& bytes)
{
    if (!fd_.isValid())
        return false;
    // The end or EIO: the device has gone away.
    if (fd_.readAvailable(bytes) == 0)
        return true;
    hungUp_ = true;
    return false;
}

int KTtyTransport::available()
{
    int count = 0;
    return fd_.isValid() && ::ioctl(fd_.get(), FIONREAD, &count) == 0 ? count : 0;
}

std::string KTtyTransport::failure() const
{
    switch (failedStep_) {
    case FailedStep::None:
        return std::string();
    case FailedStep::BaudRate:
        return "unsupported baud rate";
    case FailedStep::LineSettings:
        return std::string("the line settings were refused: ") + std::strerror(errorCode_);
    case FailedStep::Device:
        break;
    }
    switch (errorCode_) {
    case 0:
        return std::string();
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device";
    case EACCES:
    case EPERM:
        return "permission denied (join the 'dialout' group to use serial ports)";
    case EBUSY:
        return "in use by another program";
    case ENOTTY:
        return "not a serial device";
    default:
        return std::strerror(errorCode_);
    }
}

} // namespace kesto
