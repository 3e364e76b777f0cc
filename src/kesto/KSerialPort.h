#pragma once

#include <kesto/KFileDescriptor.h>
#include <kesto/KLineTap.h>
#include <kesto/kesto_export.h>
#include <optional>
#include <string>
#include <termios.h>
#include <vector>

namespace kesto {

// A serial line on a POSIX tty: raw 8N1 at the set baud rate, non-blocking, used exclusively.
// Opening discards whatever the line delivered before; closing gives the tty back the
// settings it had.
// Port names: a name starting with '/' is a device path; "COMn" (n >= 1) is the alias "comn"
// in the machine data folder when it exists (a symlink to the device), else /dev/ttyS<n-1>.
class KESTO_EXPORT KSerialPort
{
public:
    KSerialPort() = default;
    ~KSerialPort();
    KSerialPort(const KSerialPort&) = delete;
    KSerialPort& operator=(const KSerialPort&) = delete;

    void setPortName(const std::string& name) { portName_ = name; }
    const std::string& portName() const { return portName_; }
    void setBaudRate(int baudRate) { baudRate_ = baudRate; }
    int baudRate() const { return baudRate_; }

    // 1 on success (also when already open); 0 on failure, with lastError() telling why.
    int open();
    void close();
    bool isOpen() const { return fd_.isValid(); }
    // Writes every byte; false when the line refused them.
    bool transmit(const std::string& text);
    // Appends every byte that has arrived since the previous call, without waiting.
    // A vanished device delivers nothing, returns false and counts as hung up from then on.
    bool input(std::vector<unsigned char>& bytes);
    // The device went away while open (the adapter was unplugged, the peer closed the pty).
    bool hasHungUp() const { return hungUp_; }
    // Shown every byte transmit() sent and input() delivered from now on; nullptr for none.
    // The tap is not owned and must outlive its use.
    void setTap(KLineTap* tap) { tap_ = tap; }

    // The descriptor to wait on (poll) while open, else -1.
    int fileDescriptor() const { return fd_.get(); }
    // The device path the last open() tried.
    const std::string& devicePath() const { return devicePath_; }
    // errno of the last failed open() (0 after a successful one) and its explanation.
    int lastErrorCode() const { return lastErrorCode_; }
    std::string lastError() const;

    // The device a port name stands for (see the class comment); empty for an invalid name.
    static std::string resolveDevicePath(const std::string& portName);

private:
    // The open() step that failed; two steps can fail with the same errno.
    enum class FailedStep
    {
        None,
        BaudRate,
        Device,
        LineSettings,
    };

    int fail(FailedStep step, int errorCode);

    std::string portName_;
    int baudRate_ = 9600;
    KFileDescriptor fd_;
    // The tty settings found at open(), put back by close().
    std::optional<termios> foundSettings_;
    std::string devicePath_;
    FailedStep failedStep_ = FailedStep::None;
    int lastErrorCode_ = 0;
    bool hungUp_ = false;
    KLineTap* tap_ = nullptr;
};

} // namespace kesto

using KWin32SerialPort = kesto::KSerialPort;
namespace kesto {
using KWin32SerialPort = KSerialPort;
}
