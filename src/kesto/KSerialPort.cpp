#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <kesto/KPortName.h>
#include <kesto/KSerialPort.h>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <kesto/KTraceListener.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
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

KSerialPort::~KSerialPort()
{
    close();
}

std::string KSerialPort::resolveDevicePath(const std::string& portName)
{
    if (!portName.empty() && portName.front() == '/')
        return portName;
    const int number = KPortName::comNumber(portName);
    if (number == 0)
        return std::string();
    const std::string alias =
        KSystemUtil::machineDataDirectory() + "/" + KPortName::aliasName(number);
    // An alias whose device is unplugged still names that device, never another port.
    struct stat link = {};
    if (::lstat(alias.c_str(), &link) == 0)
        return alias;
    return "/dev/ttyS" + KStringUtil::toString(number - 1);
}

int KSerialPort::fail(FailedStep step, int errorCode)
{
    failedStep_ = step;
    lastErrorCode_ = errorCode;
    close();
    traceError(portName_ + " did not open: " + lastError());
    return 0;
}

int KSerialPort::open()
{
    if (isOpen())
        return 1;
    hungUp_ = false;
    devicePath_ = resolveDevicePath(portName_);
    if (devicePath_.empty())
        return fail(FailedStep::Device, ENOENT);
    speed_t speed{};
    if (!speedFor(baudRate_, speed))
        return fail(FailedStep::BaudRate, EINVAL);

    fd_.reset(::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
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
    input(stale);
    failedStep_ = FailedStep::None;
    lastErrorCode_ = 0;
    trace(portName_ + " opened (" + devicePath_ + ", " + KStringUtil::toString(baudRate_) +
          " baud)");
    return 1;
}

void KSerialPort::close()
{
    if (!fd_.isValid())
        return;
    // A descriptor left from an open that failed was never a port that opened.
    if (failedStep_ == FailedStep::None)
        trace(portName_ + " closed");
    if (foundSettings_)
        ::tcsetattr(fd_.get(), TCSANOW, &*foundSettings_);
    foundSettings_.reset();
    ::ioctl(fd_.get(), TIOCNXCL);
    fd_.reset();
}

bool KSerialPort::transmit(const std::string& text)
{
    if (!fd_.isValid())
        return false;
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t written = ::write(fd_.get(), text.data() + sent, text.size() - sent);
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

bool KSerialPort::input(std::vector<unsigned char>& bytes)
{
    if (!fd_.isValid())
        return false;
    unsigned char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got > 0) {
            bytes.insert(bytes.end(), buffer, buffer + got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN: nothing more for now; 0 or EIO: the device has gone away.
        if (got < 0 && errno == EAGAIN)
            return true;
        hungUp_ = true;
        return false;
    }
}

std::string KSerialPort::lastError() const
{
    switch (failedStep_) {
    case FailedStep::None:
        return std::string();
    case FailedStep::BaudRate:
        return "unsupported baud rate";
    case FailedStep::LineSettings:
        return std::string("the line settings were refused: ") + std::strerror(lastErrorCode_);
    case FailedStep::Device:
        break;
    }
    switch (lastErrorCode_) {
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
        return std::strerror(lastErrorCode_);
    }
}

} // namespace kesto
