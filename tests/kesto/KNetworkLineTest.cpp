// Serial lines behind a device server: a real ser2net on loopback ports in front of a
// pseudo-terminal, the test on the pseudo-terminal's master side, and small servers of the
// test's own for what ser2net does not do (refuse the COM port option, never answer).
#include "PseudoTerminal.h"

#include <Eventually.h>
#include <ScriptedServer.h>
#include <Ser2netServer.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kesto/KLineUrl.h>
#include <kesto/KSerialPort.h>
#include <termios.h>

using kesto::KLineUrl;
using kesto::KSerialPort;
using Bytes = std::vector<unsigned char>;

namespace {

bool openPort(KSerialPort& port, const std::string& url, int baudRate = 19200)
{
    port.setPortName(url);
    port.setBaudRate(baudRate);
    return port.open() > 0;
}

// Opens the port once the server has let go of the device for a client before.
bool openWhenFree(KSerialPort& port, const std::string& url, int baudRate = 19200)
{
    return eventually(
               [&] { return openPort(port, url, baudRate) || port.lastErrorCode() != EBUSY; },
               std::chrono::seconds(10)) &&
           port.isOpen();
}

// Collects what the port delivers until count bytes have come or nothing more arrives.
Bytes collect(KSerialPort& port, std::size_t count)
{
    Bytes bytes;
    while (bytes.size() < count && PseudoTerminal::waitReadable(port.fileDescriptor()))
        if (!port.input(bytes))
            break;
    return bytes;
}

// The settings the server gave the device, read from the device itself.
termios deviceSettings(const std::string& device)
{
    termios settings{};
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &settings), 0);
    ::close(fd);
    return settings;
}

class NetworkLine : public ::testing::Test
{
protected:
    PseudoTerminal line;
    Ser2netServer server{line.slavePath()};
};

TEST_F(NetworkLine, carriesEveryByteValueUnchangedBothWays)
{
    for (const std::string& url : {server.rawUrl(), server.rfc2217Url()}) {
        SCOPED_TRACE(url);
        KSerialPort port;
        ASSERT_TRUE(openWhenFree(port, url)) << port.lastError();
        EXPECT_EQ(port.devicePath(), url);
        const Bytes bytes = PseudoTerminal::everyByteValue();
        ASSERT_TRUE(port.transmit(std::string(bytes.begin(), bytes.end())));
        EXPECT_EQ(line.receive(bytes.size()), bytes);
        // 0xFF twice in a row, as the data of a Telnet stream must carry it.
        const Bytes doubled = {0xFF, 0xFF, 0x00, 0xFF, 'A'};
        line.send(bytes);
        line.send(doubled);
        Bytes expected = bytes;
        expected.insert(expected.end(), doubled.begin(), doubled.end());
        EXPECT_EQ(collect(port, expected.size()), expected);
        port.close();
    }
}

TEST_F(NetworkLine, comPortControlSetsTheBaudRateAndFormatTheServerConfirms)
{
    for (const int baudRate : {9600, 19200}) {
        SCOPED_TRACE(baudRate);
        KSerialPort port;
        ASSERT_TRUE(openWhenFree(port, server.rfc2217Url(), baudRate)) << port.lastError();
        const termios settings = deviceSettings(line.slavePath());
        EXPECT_EQ(::cfgetospeed(&settings), baudRate == 9600 ? B9600 : B19200);
        EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        port.close();
    }
}

TEST_F(NetworkLine, openDiscardsWhatTheLineSentBefore)
{
    for (const std::string& url : {server.rawUrl(), server.rfc2217Url()}) {
        SCOPED_TRACE(url);
        KSerialPort port;
        line.send("stale");
        ASSERT_TRUE(openWhenFree(port, url)) << port.lastError();
        line.send("fresh");
        const Bytes got = collect(port, 5);
        EXPECT_EQ(std::string(got.begin(), got.end()), "fresh");
        port.close();
        line.receive(0);
    }
}

TEST_F(NetworkLine, aSecondClientHearsTheLineIsInUse)
{
    for (const std::string& url : {server.rawUrl(), server.rfc2217Url()}) {
        SCOPED_TRACE(url);
        KSerialPort first;
        KSerialPort second;
        ASSERT_TRUE(openWhenFree(first, url)) << first.lastError();
        EXPECT_FALSE(openPort(second, url));
        EXPECT_EQ(second.lastErrorCode(), EBUSY);
        EXPECT_EQ(second.lastError(), "in use by another program");
    }
}

TEST_F(NetworkLine, aLostServerEndsTheLineAsAHangUp)
{
    KSerialPort port;
    ASSERT_TRUE(openWhenFree(port, server.rfc2217Url())) << port.lastError();
    server.kill();
    ASSERT_TRUE(PseudoTerminal::waitReadable(port.fileDescriptor()));
    Bytes bytes;
    EXPECT_FALSE(port.input(bytes));
    EXPECT_TRUE(port.hasHungUp());
    const std::string endpoint = server.rfc2217Url().substr(std::string("rfc2217://").size());
    EXPECT_TRUE(port.lastError() == endpoint + " closed the connection" ||
                port.lastError() ==
                    "the connection to " + endpoint + " was lost (Connection reset by peer)")
        << port.lastError();
}

TEST(NetworkLineServers, openFailuresSayWhichServerAndWhy)
{
    const std::uint8_t refuseComPort[] = {255, 254, 44};
    ScriptedServer refusing([&refuseComPort](int client) {
        ScriptedServer::awaitBytes(client);
        ::send(client, refuseComPort, sizeof refuseComPort, MSG_NOSIGNAL);
        // Until the client gives up and closes.
        char request[64];
        while (ScriptedServer::awaitBytes(client) &&
               ::recv(client, request, sizeof request, 0) > 0) {
        }
    });
    ScriptedServer closing([](int) {});
    const LoopbackPort unused;
    const std::string nothing = "tcp://127.0.0.1:" + std::to_string(unused.port());
    struct Case
    {
        std::string url;
        int code;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {refusing.url("rfc2217"), EPROTONOSUPPORT,
         refusing.url("rfc2217").substr(10) + " refused COM port control (RFC 2217)"},
        {closing.url("tcp"), EBUSY, "in use by another program"},
        {nothing, ECONNREFUSED,
         nothing.substr(6) + " refused the connection (nothing listens there)"},
        {"tcp://trelvo-test-host.invalid:2217", EHOSTUNREACH,
         "the host trelvo-test-host.invalid is not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        KSerialPort port;
        EXPECT_FALSE(openPort(port, c.url));
        EXPECT_EQ(port.lastErrorCode(), c.code);
        EXPECT_EQ(port.lastError().substr(0, c.reason.size()), c.reason);
        EXPECT_EQ(port.fileDescriptor(), -1);
    }
}

TEST(NetworkLineUrls, areReadWithTheirHostAndPortOrRefusedWithAReason)
{
    struct Case
    {
        std::string text;
        const char* endpoint; // null: refused
        const char* error;
    };
    const Case cases[] = {
        {"tcp://10.0.0.5:4001", "10.0.0.5:4001", ""},
        {"RFC2217://plant-ds1.example:2217/", "plant-ds1.example:2217", ""},
        {"rfc2217://[::1]:2217", "[::1]:2217", ""},
        {"tcp://operator:secret@10.0.0.5:4001", nullptr, "a port name holds no user or password"},
        {"tcp://10.0.0.5", nullptr, "the server's TCP port is missing (HOST:PORT)"},
        {"tcp://10.0.0.5:0", nullptr, "the TCP port must be a number from 1 to 65535"},
        {"tcp://10.0.0.5:65536", nullptr, "the TCP port must be a number from 1 to 65535"},
        {"tcp://::1:2217", nullptr, "the host is missing or malformed"},
        {"rfc2217://[fe80::1%eth0]:2217", "[fe80::1%eth0]:2217", ""},
        {"tcp://plant ds1:4001", nullptr, "the host is missing or malformed"},
        {std::string("tcp://\0\x7f:8", 10), nullptr, "the host is missing or malformed"},
        {"rfc2217://[::1%]:2217", nullptr, "the host is missing or malformed"},
        {"rfc2217://[::1]2217", nullptr, "an IPv6 address is written in brackets"},
        {"udp://10.0.0.5:4001", nullptr, "a network line is tcp://HOST:PORT or rfc2217"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<KLineUrl> url = KLineUrl::parse(c.text, error);
        ASSERT_EQ(url.has_value(), c.endpoint != nullptr) << error;
        if (url)
            EXPECT_EQ(url->endpoint(), c.endpoint);
        else
            EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error);
    }
}

} // namespace
