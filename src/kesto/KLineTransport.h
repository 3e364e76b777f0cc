#pragma once

#include <kesto/kesto_export.h>
#include <string>
#include <vector>

namespace kesto {

// How the bytes of one serial line travel: a local tty or a connection to a device server.
// KSerialPort holds one and picks it by the port name.
class KESTO_EXPORT KLineTransport
{
public:
    virtual ~KLineTransport() = default;

    // Opens the line at 8N1 and the baud rate, discarding what it delivered before: 0, or an
    // errno value with failure() telling why.
    virtual int open(const std::string& target, int baudRate) = 0;
    virtual void close() = 0;
    // The descriptor to wait on (poll), or -1 while closed.
    virtual int fileDescriptor() const = 0;
    // Writes every byte; false when the line refused them.
    virtual bool write(const std::string& bytes) = 0;
    // Appends the line's bytes that have arrived, without waiting; false once it is gone.
    virtual bool read(std::vector<unsigned char>& bytes) = 0;
    // How many of the line's bytes read() would deliver now.
    virtual int available() = 0;
    // The line went away while open (device unplugged, connection lost).
    virtual bool hasHungUp() const = 0;
    // Why the last open() failed.
    virtual std::string failure() const = 0;
};

} // namespace kesto
