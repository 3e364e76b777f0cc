#pragma once

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <kesto/KFileDescriptor.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

// The master side of a fresh pseudo-terminal; the slave device stands in for a serial port.
// The waits below only bound a failing test; a passing one never runs into them.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[128];
        if (!master_.isValid() || ::grantpt(master()) != 0 || ::unlockpt(master()) != 0 ||
            ::ptsname_r(master(), name, sizeof name) != 0)
            throw std::runtime_error("cannot open a pseudo-terminal");
        slavePath_ = name;
    }

    const std::string& slavePath() const { return slavePath_; }
    int master() const { return master_.get(); }

    // The peer goes away: the slave side sees a hang-up.
    void closeMaster() { master_.reset(); }

    void send(const std::vector<unsigned char>& bytes) const
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::write(master(), bytes.data() + sent, bytes.size() - sent);
            if (n < 0 && errno != EINTR)
                throw std::runtime_error("cannot write to the pseudo-terminal");
            sent += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
    void send(const std::string& text) const
    {
        send(std::vector<unsigned char>(text.begin(), text.end()));
    }

    // Reads until count bytes have come or nothing more arrives for a while.
    std::vector<unsigned char> receive(std::size_t count) const
    {
        std::vector<unsigned char> bytes;
        unsigned char buffer[512];
        while (bytes.size() < count && waitReadable(master())) {
            const ssize_t n = ::read(master(), buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    // 0 to 255 in order: what a line must carry unchanged.
    static std::vector<unsigned char> everyByteValue()
    {
        std::vector<unsigned char> bytes;
        for (int value = 0; value < 256; ++value)
            bytes.push_back(static_cast<unsigned char>(value));
        return bytes;
    }

    static bool waitReadable(int fd, int milliseconds = 5000)
    {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, milliseconds) == 1 && (entry.revents & POLLIN) != 0;
    }

private:
    kesto::KFileDescriptor master_;
    std::string slavePath_;
};
