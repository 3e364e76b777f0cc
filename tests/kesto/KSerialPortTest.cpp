#include "PseudoTerminal.h"
#include "ScopedEnvironment.h"

#include <TemporaryFolder.h>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <kesto/KTraceListener.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using kesto::KSerialPort;
using Bytes = std::vector<unsigned char>;

namespace {

// A pseudo-terminal as the line, the test on its master side, and a private data folder
// holding the port aliases.
class SerialLine : public ::testing::Test
{
protected:
    bool openPort(KSerialPort& port, const std::string& name)
    {
        port.setPortName(name);
        port.setBaudRate(19200);
        return port.open() > 0;
    }

    void makeAlias(const std::string& alias, const std::string& target)
    {
        ASSERT_EQ(::symlink(target.c_str(), data.file(alias).c_str()), 0);
    }

    // Collects what the port delivers until count bytes have come.
    static Bytes collect(KSerialPort& port, std::size_t count)
    {
        Bytes bytes;
        while (bytes.size() < count && PseudoTerminal::waitReadable(port.fileDescriptor()))
            port.input(bytes);
        return bytes;
    }

    TemporaryFolder data;
    ScopedEnvironment dataVariable{"TRELVO_DATA_DIR", data.path()};
    PseudoTerminal line;
};

} // namespace

TEST_F(SerialLine, carriesEveryByteValueUnchangedBothWaysAt19200)
{
    KSerialPort port;
    ASSERT_TRUE(openPort(port, line.slavePath())) << port.lastError();
    EXPECT_EQ(port.lastErrorCode(), 0);
    EXPECT_EQ(port.devicePath(), line.slavePath());

    termios settings{};
    ASSERT_EQ(::tcgetattr(port.fileDescriptor(), &settings), 0);
    EXPECT_EQ(::cfgetispeed(&settings), B19200);
    EXPECT_EQ(::cfgetospeed(&settings), B19200);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(::fcntl(port.fileDescriptor(), F_GETFL) & O_NONBLOCK, 0) << "input must not wait";

    // Control characters, CR/LF, XON/XOFF and 8-bit values must pass as plain data; an echo
    // would show up in front of the port's own transmission below.
    const Bytes all = PseudoTerminal::everyByteValue();
    line.send(all);
    EXPECT_EQ(collect(port, all.size()), all);

    ASSERT_TRUE(port.transmit(std::string(all.begin(), all.end())));
    EXPECT_EQ(line.receive(all.size()), all);
    EXPECT_FALSE(PseudoTerminal::waitReadable(line.master(), 0)) << "nothing beyond the bytes sent";
}

TEST_F(SerialLine, inputHandsOverEverythingSinceTheLastCallWithoutWaiting)
{
    KSerialPort port;
    ASSERT_TRUE(openPort(port, line.slavePath())) << port.lastError();

    Bytes bytes;
    EXPECT_TRUE(port.input(bytes));
    EXPECT_TRUE(bytes.empty()) << "nothing received leaves the vector empty";

    // A response arriving in pieces, and more than a read buffer of them behind it, come out of
    // one call: once written to the master, the bytes are the slave's to read.
    const std::string response = "<0301020300324f>";
    std::string burst;
    for (int i = 0; i < 375; ++i)
        burst += response;
    for (std::size_t at = 0; at < burst.size(); at += 7)
        line.send(burst.substr(at, 7));
    EXPECT_TRUE(port.input(bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), burst);

    bytes.clear();
    EXPECT_TRUE(port.input(bytes));
    EXPECT_TRUE(bytes.empty()) << "bytes are handed over once";
}

// Records what crosses the port, in order: "> " for bytes sent, "< " for a read.
class RecordingTap : public kesto::KLineTap
{
public:
    void transmitted(const std::string& text) override { seen.push_back("> " + text); }
    void received(const unsigned char* bytes, std::size_t count) override
    {
        seen.push_back("< " + std::string(bytes, bytes + count));
    }
    std::vector<std::string> seen;
};

TEST_F(SerialLine, aTapSeesEveryByteThatCrossesInOrderAndOnlyWhileSet)
{
    KSerialPort port;
    ASSERT_TRUE(openPort(port, line.slavePath())) << port.lastError();
    RecordingTap tap;
    port.setTap(&tap);
    const std::string request = "<00010301000003>";
    ASSERT_TRUE(port.transmit(request));
    EXPECT_EQ(line.receive(request.size()), Bytes(request.begin(), request.end()));
    const std::string answer = "<0201030108dad3>";
    line.send(answer);
    const Bytes delivered = collect(port, answer.size());
    std::string received;
    for (std::size_t i = 1; i < tap.seen.size(); ++i)
        received += tap.seen[i].substr(2);
    ASSERT_GE(tap.seen.size(), 2u);
    EXPECT_EQ(tap.seen[0], "> " + request);
    EXPECT_EQ(received, std::string(delivered.begin(), delivered.end()));
    EXPECT_EQ(received, answer);

    port.setTap(nullptr);
    const std::size_t before = tap.seen.size();
    ASSERT_TRUE(port.transmit("<00010100000000>"));
    line.send(answer);
    collect(port, answer.size());
    EXPECT_EQ(tap.seen.size(), before);
}

TEST_F(SerialLine, secondOpenOfTheSameDeviceIsRefusedAsBusy)
{
    makeAlias("com7", line.slavePath());
    KSerialPort first;
    ASSERT_TRUE(openPort(first, line.slavePath())) << first.lastError();

    // The same device by path and through its alias.
    for (const std::string& name : {line.slavePath(), std::string("COM7")}) {
        SCOPED_TRACE(name);
        KSerialPort second;
        EXPECT_FALSE(openPort(second, name));
        EXPECT_FALSE(second.isOpen());
        EXPECT_EQ(second.fileDescriptor(), -1);
        EXPECT_EQ(second.lastErrorCode(), EBUSY);
        EXPECT_EQ(second.lastError(), "in use by another program");
    }

    line.send("x");
    EXPECT_EQ(collect(first, 1), Bytes{'x'}) << "the refused open leaves the holder working";

    first.close();
    EXPECT_FALSE(first.isOpen());
    {
        KSerialPort next;
        ASSERT_TRUE(openPort(next, "COM7")) << next.lastError();
        EXPECT_EQ(next.devicePath(), data.file("com7"));
        line.send("y");
        EXPECT_EQ(collect(next, 1), Bytes{'y'});
    }
    KSerialPort afterDestruction;
    EXPECT_TRUE(openPort(afterDestruction, line.slavePath())) << afterDestruction.lastError();
}

namespace {

// The library's traces, each tagged with its channel.
class TraceLog : public KTraceListener
{
public:
    TraceLog() { startListening(); }
    ~TraceLog() override { stopListening(); }
    void traceMessage(const std::string& message) override { lines.push_back("trace " + message); }
    void traceErrorMessage(const std::string& message) override
    {
        lines.push_back("error " + message);
    }
    std::vector<std::string> lines;
};

} // namespace

// Whoever follows the library's trace hears of every port opened, refused and closed.
TEST_F(SerialLine, opensRefusalsAndClosesReachTheTrace)
{
    makeAlias("com7", line.slavePath());
    TraceLog log;
    {
        KSerialPort first;
        ASSERT_TRUE(openPort(first, "COM7")) << first.lastError();
        KSerialPort second;
        EXPECT_FALSE(openPort(second, line.slavePath()));
    }
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"trace COM7 opened (" + data.file("com7") + ", 19200 baud)",
                                        "error " + line.slavePath() +
                                            " did not open: in use by another program",
                                        "trace COM7 closed"}));
}

TEST_F(SerialLine, vanishedPeerGivesEmptyDeliveriesAtOnce)
{
    KSerialPort port;
    ASSERT_TRUE(openPort(port, line.slavePath())) << port.lastError();
    line.send("lost");
    line.closeMaster();

    // Each call returns straight away with nothing, however often the caller asks.
    for (int call = 0; call < 1000; ++call) {
        Bytes bytes;
        EXPECT_FALSE(port.input(bytes));
        ASSERT_TRUE(bytes.empty());
    }
    EXPECT_FALSE(port.transmit("<0101000000000001>"));
    EXPECT_TRUE(port.hasHungUp());
}

TEST_F(SerialLine, openDiscardsWhatArrivedBeforeIt)
{
    // An answer to an earlier user of the line, still queued when the port opens. The line
    // stays up between the two users, as the simulator keeps it.
    const kesto::KFileDescriptor keeper(
        ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(keeper.isValid());
    termios raw{};
    ASSERT_EQ(::tcgetattr(keeper.get(), &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(keeper.get(), TCSANOW, &raw), 0);
    KSerialPort earlier;
    ASSERT_TRUE(openPort(earlier, line.slavePath())) << earlier.lastError();
    earlier.close();
    line.send("<0501030100c8cf>");
    ASSERT_TRUE(PseudoTerminal::waitReadable(keeper.get()));

    KSerialPort port;
    ASSERT_TRUE(openPort(port, line.slavePath())) << port.lastError();
    Bytes bytes;
    EXPECT_TRUE(port.input(bytes));
    EXPECT_TRUE(bytes.empty()) << std::string(bytes.begin(), bytes.end());
    EXPECT_FALSE(port.hasHungUp());

    line.send("fresh");
    EXPECT_EQ(collect(port, 5), (Bytes{'f', 'r', 'e', 's', 'h'}));
}

TEST_F(SerialLine, openOnDescriptorZeroIsASuccessAndCloses)
{
    // With standard input closed the device gets descriptor 0.
    const int savedInput = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput, 0);
    ::close(STDIN_FILENO);
    KSerialPort port;
    port.setPortName(line.slavePath());
    port.setBaudRate(19200);
    const int opened = port.open();
    const int descriptor = port.fileDescriptor();
    const int reopened = port.open();
    port.close();
    const bool closed = ::fcntl(0, F_GETFD) < 0;
    ::dup2(savedInput, STDIN_FILENO);
    ::close(savedInput);

    EXPECT_EQ(descriptor, 0);
    EXPECT_GT(opened, 0) << port.lastError();
    EXPECT_GT(reopened, 0) << "asking an open port to open is no failure";
    EXPECT_TRUE(closed) << "close() must release descriptor 0";
}

TEST_F(SerialLine, closeRestoresTheTerminalSettingsFoundAtOpen)
{
    // Another holder of the device sees the settings it had before the port was used.
    const kesto::KFileDescriptor holder(
        ::open(line.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    const int observer = holder.get();
    ASSERT_GE(observer, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(observer, &before), 0);
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(::cfsetspeed(&before, B9600), 0);
    ASSERT_EQ(::tcsetattr(observer, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(observer, &before), 0);

    KSerialPort port;
    ASSERT_TRUE(openPort(port, line.slavePath())) << port.lastError();
    termios during{};
    ASSERT_EQ(::tcgetattr(observer, &during), 0);
    EXPECT_EQ(during.c_lflag & ICANON, 0u) << "raw while open";
    EXPECT_EQ(::cfgetospeed(&during), B19200);
    port.close();

    termios after{};
    ASSERT_EQ(::tcgetattr(observer, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(::cfgetospeed(&after), B9600);
}

TEST_F(SerialLine, portNamesResolveToDevicePaths)
{
    makeAlias("com3", "/dev/ttyUSB0");
    makeAlias("com9", data.file("unplugged"));
    const struct
    {
        std::string name;
        std::string device;
    } cases[] = {
        {"/dev/ttyUSB1", "/dev/ttyUSB1"},
        {"/dev/pts/7", "/dev/pts/7"},
        {"COM3", data.file("com3")},
        {"com3", data.file("com3")},
        {"Com3", data.file("com3")},
        // An alias whose device is gone still names that device, never another port.
        {"COM9", data.file("com9")},
        {"COM1", "/dev/ttyS0"},
        {"COM4", "/dev/ttyS3"},
        {"COM12", "/dev/ttyS11"},
        {"COM256", "/dev/ttyS255"},
        // Not a port name.
        {"", ""},
        {"COM", ""},
        {"COM0", ""},
        {"COMx", ""},
        {"COM-1", ""},
        {"COM+1", ""},
        {"COM 1", ""},
        {" COM1", ""},
        {"COM1 ", ""},
        {"COM1a", ""},
        {"COM99999999999", ""},
        {"LPT1", ""},
        {"ttyS0", ""},
        {"dev/ttyS0", ""},
        {"../com3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KSerialPort::resolveDevicePath(c.name), c.device);
    }
}

namespace {

struct OpenFailure
{
    const char* label;
    std::string name;
    int baudRate;
    int errorCode;
    const char* message;
};

class SerialOpenFailure : public SerialLine, public ::testing::WithParamInterface<OpenFailure>
{};

// "@" stands for the test's data folder, "PTY" for a working line.
std::string expand(const std::string& name, const std::string& folder, const std::string& pty)
{
    if (name == "PTY")
        return pty;
    return name.rfind("@", 0) == 0 ? folder + name.substr(1) : name;
}

} // namespace

TEST_P(SerialOpenFailure, reportsWhyThePortDidNotOpen)
{
    const OpenFailure& failure = GetParam();
    if (failure.errorCode == EACCES && ::geteuid() == 0)
        GTEST_SKIP() << "running as root: file permissions are not checked";

    std::ofstream(data.file("plain-file")) << "not a tty";
    std::ofstream(data.file("locked-file")) << "no access";
    ::chmod(data.file("locked-file").c_str(), 0);
    makeAlias("com9", data.file("unplugged"));

    KSerialPort port;
    port.setPortName(expand(failure.name, data.path(), line.slavePath()));
    port.setBaudRate(failure.baudRate);
    EXPECT_LE(port.open(), 0);
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.fileDescriptor(), -1);
    EXPECT_EQ(port.lastErrorCode(), failure.errorCode);
    EXPECT_EQ(port.lastError().rfind(failure.message, 0), 0u) << port.lastError();

    Bytes bytes;
    EXPECT_FALSE(port.input(bytes));
    EXPECT_FALSE(port.transmit("x"));
    EXPECT_TRUE(bytes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialOpenFailure,
    ::testing::Values(
        OpenFailure{"missingDevice", "/dev/kesto-no-such-tty", 19200, ENOENT, "no such device"},
        OpenFailure{"missingPortNumber", "COM0", 19200, ENOENT, "no such device"},
        OpenFailure{"unpluggedAlias", "COM9", 19200, ENOENT, "no such device"},
        OpenFailure{"notATerminal", "@/plain-file", 19200, ENOTTY, "not a serial device"},
        OpenFailure{"noPermission", "@/locked-file", 19200, EACCES, "permission denied"},
        OpenFailure{"unsupportedBaudRate", "PTY", 12345, EINVAL, "unsupported baud rate"}),
    [](const ::testing::TestParamInfo<OpenFailure>& testCase) { return testCase.param.label; });
