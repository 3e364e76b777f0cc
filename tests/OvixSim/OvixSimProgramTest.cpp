// Runs the ovix-sim program itself, as the demo and an operator do.
#include <ChildRun.h>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

TEST(OvixSimProgram, ExplainsItselfAndRefusesBadCommandLines)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* outPart;
        const char* errPart;
    };
    // Each row gives the arguments, the exit code, and a piece that must appear on standard output
    // and one on standard error. An empty piece always matches, since find("") returns 0. Exit
    // code 2 marks a refused command line.
    const Case cases[] = {
        {{"--help"}, 0, "Usage: ovix-sim [--units N]", ""},
        {{"--units", "256"}, 2, "", "--units needs a number from 1 to 255"},
        {{"--units"}, 2, "", "--units needs a number"},
        {{"--fault", "smoke"}, 2, "", "unknown fault or bad value 'smoke'"},
        {{"--fault", "split,drop=2"}, 2, "", "'drop=2'"},
        {{"--fault", "slow=0"}, 2, "", "'slow=0'"},
        {{"--verbose"}, 2, "", "unknown option '--verbose'"},
        // "--name=value" as well as "--name value".
        {{"--units=256"}, 2, "", "--units needs a number from 1 to 255"},
        {{"--fault=dead"}, 2, "", "unknown fault or bad value 'dead'"},
        {{"--help=yes"}, 2, "", "--help takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        // The program runs with no output callback, and the last argument bounds the run.
        const ChildRun run = ChildRun::run(OVIX_SIM_PATH, c.arguments, {}, 10);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.out.find(c.outPart), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
    }
}

TEST(OvixSimProgram, ADataFolderItCannotMakeIsExplainedWithTheWayOn)
{
    // Below a device file even root cannot make a folder, as a normal user cannot below
    // /usr/local/var/lib.
    ::setenv("TRELVO_DATA_DIR", "/dev/null/trelvo", 1);
    // The variable is set only around this run and removed before any check, so a failing
    // expectation cannot leave it set for later tests.
    const ChildRun run = ChildRun::run(OVIX_SIM_PATH, {"--com", "3", "--no-pacing"}, {}, 10);
    ::unsetenv("TRELVO_DATA_DIR");
    // This failure exits with 1, unlike the 2 of a refused command line. Standard error must name
    // the folder, the variable to set and the dialout group.
    EXPECT_EQ(run.exitCode, 1);
    for (const char* part :
         {"ovix-sim: cannot create the data folder /dev/null/trelvo: ",
          "set TRELVO_DATA_DIR to a folder you can write", "add you to group dialout"})
        EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
}

TEST(OvixSimProgram, ServesThroughAComAliasUntilTerminated)
{
    // mkdtemp replaces the X's in place, so folder then holds the real path.
    char folder[] = "/tmp/ovix-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("TRELVO_DATA_DIR", folder, 1);
    // The alias for port 7 is com7 in the data folder, and the client below reaches it by the name
    // COM7.
    const std::string alias = std::string(folder) + "/com7";
    // A link left behind by a simulator that died is replaced.
    ASSERT_EQ(::symlink("/dev/pts/no-such-device", alias.c_str()), 0);

    // Both signals must stop the program with exit code 0 and remove the alias. The stale link is
    // made only once, so the second pass starts from whatever the first run left.
    for (const int stopSignal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stopSignal);
        std::string device;
        std::string target;
        std::string answer;
        // Once the device path is out, talk to the simulator through the alias, then stop it.
        const auto serve = [&](pid_t child, const std::string& out) {
            // The callback can run on several pieces of output. It acts only once, on the first
            // complete line, which is the device path.
            if (!device.empty() || out.find('\n') == std::string::npos)
                return;
            device = out.substr(0, out.find('\n'));
            char link[PATH_MAX] = {};
            // readlink does not terminate the string, but link was zeroed and one byte is held
            // back, so the copy stays terminated.
            if (::readlink(alias.c_str(), link, sizeof link - 1) > 0)
                target = link;
            kesto::KSerialPort port;
            port.setPortName("COM7");
            port.setBaudRate(19200);
            if (port.open() > 0) {
                port.transmit("<00010301000003>");
                pollfd readable{port.fileDescriptor(), POLLIN, 0};
                std::vector<unsigned char> bytes;
                // The wait for the reply lasts at most 10000 ms. If nothing comes, answer stays
                // empty and the comparison below fails instead of hanging.
                if (::poll(&readable, 1, 10000) == 1)
                    port.input(bytes);
                answer.assign(bytes.begin(), bytes.end());
            }
            ::kill(child, stopSignal);
        };
        // Two units, so the reply from unit 1 begins with lead byte 02.
        const ChildRun run = ChildRun::run(
            OVIX_SIM_PATH, {"--units=2", "--com", "7", "--no-pacing", "--fault=stubborn=2"}, serve,
            20);
        // A hung run means the signal did not stop the program within the bound.
        ASSERT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
        // The alias must point at the very device the program printed, which shows that the stale
        // link was replaced.
        EXPECT_EQ(target, device);
        EXPECT_EQ(answer.substr(0, 9), "<02010301");
        struct stat gone
        {};
        // lstat is used rather than stat, so even a dangling link would count as present.
        EXPECT_NE(::lstat(alias.c_str(), &gone), 0) << "the alias is removed on exit";
    }
    ::unsetenv("TRELVO_DATA_DIR");
    ::rmdir(folder);
}

} // namespace
