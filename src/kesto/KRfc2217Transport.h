#pragma once

#include <array>
#include <functional>
#include <kesto/KTcpTransport.h>
#include <optional>
#include <vector>

namespace kesto {

// A serial line behind a device server that speaks Telnet with the COM port control option
// ("rfc2217://HOST:PORT", RFC 2217). On open it agrees on binary transfer and the option, sets
// the baud rate, 8N1 and no flow control, checks the server's answers and has it purge both of
// its buffers. Data bytes 0xFF travel doubled; options it does not use are declined.
class KESTO_EXPORT KRfc2217Transport : public KLineTransport
{
public:
    int open(const std::string& url, int baudRate) override;
    void close() override { connection_.close(); }
    int fileDescriptor() const override { return connection_.fileDescriptor(); }
    bool write(const std::string& bytes) override;
    bool read(std::vector<unsigned char>& bytes) override;
    int available() override;
    bool hasHungUp() const override { return connection_.hasHungUp(); }
    std::string failure() const override { return connection_.failure(); }

private:
    // Where the reader stands in the Telnet stream.
    enum class State
    {
        Data,
        Command,
        Option,
        Subnegotiation,
        SubnegotiationCommand,
    };

    // Reads what the server sent, data bytes into data_, commands handled.
    bool take();
    void takeByte(unsigned char byte);
    void takeOption(unsigned char verb, unsigned char option);
    void takeSubnegotiation();
    bool sendCommand(unsigned char verb, unsigned char option);
    bool sendComPortCommand(unsigned char command, const std::string& value);
    // Reads until the check holds, the connection ends or the deadline passes.
    bool awaitUntil(const std::function<bool()>& check, KTcpTransport::Clock::time_point deadline);

    KTcpTransport connection_;
    std::vector<unsigned char> data_;
    State state_ = State::Data;
    unsigned char verb_ = 0;
    std::string subnegotiation_;
    // Which options each side has agreed to use: ours (WILL) and the server's (DO).
    std::array<bool, 256> ours_{};
    std::array<bool, 256> servers_{};
    bool comPortAccepted_ = false;
    bool comPortRefused_ = false;
    // The server's answers to the settings sent, by command.
    std::array<std::optional<std::string>, 16> answers_{};
};

} // namespace kesto
