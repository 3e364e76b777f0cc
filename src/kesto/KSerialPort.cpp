/*
 * Opens a serial line named by a device path, a network URL or a COMn name, picking a tty, raw TCP
 * or RFC 2217 transport to suit the name, then passes reads and writes through it. Each transfer
 * is optionally mirrored to tap_, open and close are traced, and errors come from the transport.
 */
#include <cerrno>
#include <kesto/KLineUrl.h>
#include <kesto/KPortName.h>
#include <kesto/KRfc2217Transport.h>
#include <kesto/KSerialPort.h>
#include <kesto/KStringUtil.h>
#include <kesto/KSystemUtil.h>
#include <kesto/KTcpTransport.h>
#include <kesto/KTraceListener.h>
#include <kesto/KTtyTransport.h>
#include <sys/stat.h>

namespace kesto {

namespace {

std::unique_ptr<KLineTransport> transportFor(const std::string& devicePath)
{
    if (!KLineUrl::looksLikeUrl(devicePath))
        return std::make_unique<KTtyTransport>();
    std::string error;
    const std::optional<KLineUrl> url = KLineUrl::parse(devicePath, error);
    if (url && url->scheme() == KLineUrl::Scheme::Rfc2217)
        return std::make_unique<KRfc2217Transport>();
    // A malformed URL fails in the TCP transport's open(), which words why.
    return std::make_unique<KTcpTransport>();
}

} // namespace

KSerialPort::KSerialPort() = default;

KSerialPort::~KSerialPort()
{
    close();
}

// Tried in order: an absolute path is kept as is, a URL only if it parses, and COMn turns into its
// alias file's URL, then the alias itself, then /dev/ttyS(n-1), so COM1 gives /dev/ttyS0. Anything
// else gives an empty string.
std::string KSerialPort::resolveDevicePath(const std::string& portName)
{
    if (!portName.empty() && portName.front() == '/')
        return portName;
    if (KLineUrl::looksLikeUrl(portName)) {
        std::string error;
        return KLineUrl::parse(portName, error) ? portName : std::string();
    }
    const int number = KPortName::comNumber(portName);
    if (number == 0)
        return std::string();
    const std::string alias =
        KSystemUtil::machineDataDirectory() + "/" + KPortName::aliasName(number);
    if (const std::string url = KPortName::aliasUrl(alias); !url.empty())
        return url;
    // An alias whose device is unplugged still names that device, never another port.
    struct stat link = {};
    // lstat is used so that an alias link whose device is gone still counts as present.
    if (::lstat(alias.c_str(), &link) == 0)
        return alias;
    return "/dev/ttyS" + KStringUtil::toString(number - 1);
}

int KSerialPort::open()
{
    if (isOpen())
        return 1;
    devicePath_ = resolveDevicePath(portName_);
    // A new transport is made on every open, since the resolved name can change between opens.
    transport_ = transportFor(devicePath_);
    lastErrorCode_ = transport_->open(devicePath_, baudRate_);
    if (lastErrorCode_ != 0) {
        traceError(portName_ + " did not open: " + lastError());
        return 0;
    }
    trace(portName_ + " opened (" + devicePath_ + ", " + KStringUtil::toString(baudRate_) +
          " baud)");
    return 1;
}

void KSerialPort::close()
{
    if (!isOpen())
        return;
    trace(portName_ + " closed");
    transport_->close();
}

bool KSerialPort::transmit(const std::string& text)
{
    if (!transport_ || !transport_->write(text))
        return false;
    if (tap_)
        tap_->transmitted(text);
    return true;
}

bool KSerialPort::input(std::vector<unsigned char>& bytes)
{
    if (!transport_)
        return false;
    const std::size_t before = bytes.size();
    const bool open = transport_->read(bytes);
    // The tap is shown only the bytes this call appended, not what the caller's vector already
    // held.
    if (tap_ && bytes.size() > before)
        tap_->received(bytes.data() + before, bytes.size() - before);
    return open;
}

int KSerialPort::bytesAvailable() const
{
    return transport_ ? transport_->available() : 0;
}

std::string KSerialPort::lastError() const
{
    return transport_ ? transport_->failure() : std::string();
}

} // namespace kesto
