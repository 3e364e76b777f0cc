#pragma once

#include <kesto/kesto_export.h>
#include <string>
#include <vector>

namespace kesto {

// A serial line on a POSIX tty: raw 8N1 at the set baud rate, non-blocking, used exclusively.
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

    // Above 0 on success (the descriptor); 0 or less on failure, with lastError() telling why.
    int open();
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Writes every byte; false when the line refused them.
    bool transmit(const std::string& text);
    // Appends every byte that has arrived since the previous call, without waiting.
    // A vanished device delivers nothing.
    bool input(std::vector<unsigned char>& bytes);

    // The descriptor to wait on (poll) while open, else -1.
    int fileDescriptor() const { return fd_; }
    // The device path the last open() tried.
    const std::string& devicePath() const { return devicePath_; }
    // errno of the last failed open() (0 after a successful one) and its explanation.
    int lastErrorCode() const { return lastErrorCode_; }
    std::string lastError() const;

    // The device a port name stands for (see the class comment); empty for an invalid name.
    static std::string resolveDevicePath(const std::string& portName);

private:
    int fail(int errorCode);

    std::string portName_;
    int baudRate_ = 9600;
    int fd_ = -1;
    std::string devicePath_;
    int lastErrorCode_ = 0;
};

} // namespace kesto

using KWin32SerialPort = kesto::KSerialPort;
namespace kesto {
using KWin32SerialPort = KSerialPort;
}
