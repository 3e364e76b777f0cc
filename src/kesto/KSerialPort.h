#pragma once

#include <kesto/KLineTap.h>
#include <kesto/KLineTransport.h>
#include <kesto/kesto_export.h>
#include <memory>
#include <string>
#include <vector>

namespace kesto {

// A serial line, local or behind a device server: 8N1 at the set baud rate, non-blocking,
// used exclusively. Opening discards whatever the line delivered before; closing gives a tty
// back the settings it had.
// Port names: a name starting with '/' is a device path; "tcp://HOST:PORT" and
// "rfc2217://HOST:PORT" reach a device server (see KLineUrl); "COMn" (n >= 1) is the alias
// "comn" in the machine data folder when it exists (a symlink to the device, or a file holding
// a URL), else /dev/ttyS<n-1>.
class KESTO_EXPORT KSerialPort
{
public:
    KSerialPort();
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
    bool isOpen() const { return transport_ && transport_->fileDescriptor() >= 0; }
    // Writes every byte; false when the line refused them.
    bool transmit(const std::string& text);
    // Appends every byte that has arrived since the previous call, without waiting.
    // A vanished device delivers nothing, returns false and counts as hung up from then on.
    bool input(std::vector<unsigned char>& bytes);
    // How many bytes input() would deliver now.
    int bytesAvailable() const;
    // The device went away while open (the adapter was unplugged, the peer closed the pty, the
    // connection to the device server was lost).
    bool hasHungUp() const { return transport_ && transport_->hasHungUp(); }
    // Shown every byte transmit() sent and input() delivered from now on; nullptr for none.
    // The tap is not owned and must outlive its use.
    void setTap(KLineTap* tap) { tap_ = tap; }

    // The descriptor to wait on (poll) while open, else -1.
    int fileDescriptor() const { return transport_ ? transport_->fileDescriptor() : -1; }
    // The device path or URL the last open() tried.
    const std::string& devicePath() const { return devicePath_; }
    // errno of the last failed open() (0 after a successful one) and its explanation; after a
    // hang-up, the explanation tells what ended the line where that is known.
    int lastErrorCode() const { return lastErrorCode_; }
    std::string lastError() const;

    // The device or URL a port name stands for (see the class comment); empty for an invalid
    // name.
    static std::string resolveDevicePath(const std::string& portName);

private:
    std::string portName_;
    int baudRate_ = 9600;
    std::unique_ptr<KLineTransport> transport_;
    std::string devicePath_;
    int lastErrorCode_ = 0;
    KLineTap* tap_ = nullptr;
};

} // namespace kesto

using KWin32SerialPort = kesto::KSerialPort;
namespace kesto {
using KWin32SerialPort = KSerialPort;
}
