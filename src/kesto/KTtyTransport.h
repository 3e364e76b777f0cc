#pragma once

#include <kesto/KFileDescriptor.h>
#include <kesto/KLineTransport.h>
#include <optional>
#include <termios.h>

namespace kesto {

// A serial line on a POSIX tty: raw 8N1, non-blocking, used exclusively. Closing gives the tty
// back the settings it had.
class KESTO_EXPORT KTtyTransport : public KLineTransport
{
public:
    ~KTtyTransport() override;

    int open(const std::string& devicePath, int baudRate) override;
    void close() override;
    int fileDescriptor() const override { return fd_.get(); }
    bool write(const std::string& bytes) override;
    bool read(std::vector<unsigned char>& bytes) override;
    int available() override;
    bool hasHungUp() const override { return hungUp_; }
    std::string failure() const override;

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

    KFileDescriptor fd_;
    // The tty settings found at open(), put back by close().
    std::optional<termios> foundSettings_;
    FailedStep failedStep_ = FailedStep::None;
    int errorCode_ = 0;
    bool hungUp_ = false;
};

} // namespace kesto
