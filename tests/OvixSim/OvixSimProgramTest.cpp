// Runs the ovix-sim program itself, as the demo and an operator do.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// A running ovix-sim with its standard output and error on pipes.
class Program
{
public:
    explicit Program(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words = {OVIX_SIM_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    // The first line of standard output (bounded wait).
    std::string firstLine()
    {
        std::string line;
        char c = 0;
        pollfd readable{out_, POLLIN, 0};
        while (::poll(&readable, 1, 10000) > 0 && ::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Waits for the exit; the output read to the end.
    int finish(std::string& out, std::string& err)
    {
        out += readAll(out_);
        err = readAll(err_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void signal(int number) { ::kill(pid_, number); }

private:
    static std::string readAll(int fd)
    {
        std::string text;
        char buffer[1024];
        ssize_t got = 0;
        while ((got = ::read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
            text.append(buffer, static_cast<std::size_t>(got > 0 ? got : 0));
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

TEST(OvixSimProgram, ExplainsItselfAndRefusesBadCommandLines)
{
    struct Case
    {
        std::vector<std::string> arguments;
        int exitCode;
        const char* outPart;
        const char* errPart;
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: ovix-sim [--units N]", ""},
        {{"--units", "256"}, 2, "", "--units needs a number from 1 to 255"},
        {{"--units"}, 2, "", "--units needs a number"},
        {{"--fault", "smoke"}, 2, "", "unknown fault or bad value 'smoke'"},
        {{"--fault", "split,drop=2"}, 2, "", "'drop=2'"},
        {{"--verbose"}, 2, "", "unknown option '--verbose'"},
    };
    for (const Case& c : cases) {
        Program program(c.arguments);
        std::string out;
        std::string err;
        EXPECT_EQ(program.finish(out, err), c.exitCode) << c.arguments.front();
        EXPECT_NE(out.find(c.outPart), std::string::npos) << out;
        EXPECT_NE(err.find(c.errPart), std::string::npos) << err;
    }
}

TEST(OvixSimProgram, ServesThroughAComAliasUntilTerminated)
{
    char folder[] = "/tmp/ovix-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("TRELVO_DATA_DIR", folder, 1);
    const std::string alias = std::string(folder) + "/com7";
    // A link left behind by a simulator that died is replaced.
    ASSERT_EQ(::symlink("/dev/pts/no-such-device", alias.c_str()), 0);

    for (const int stopSignal : {SIGTERM, SIGINT}) {
        Program program({"--units", "2", "--com", "7", "--no-pacing", "--fault", "stubborn=2"});
        const std::string device = program.firstLine();
        ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
        char target[PATH_MAX] = {};
        ASSERT_GT(::readlink(alias.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(device, target);

        kesto::KSerialPort port;
        port.setPortName("COM7");
        port.setBaudRate(19200);
        ASSERT_GT(port.open(), 0) << port.lastError();
        port.transmit("<00010301000003>");
        pollfd readable{port.fileDescriptor(), POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, 10000), 1);
        std::vector<unsigned char> answer;
        port.input(answer);
        EXPECT_EQ(std::string(answer.begin(), answer.end()).substr(0, 9), "<02010301");
        port.close();

        program.signal(stopSignal);
        std::string out;
        std::string err;
        EXPECT_EQ(program.finish(out, err), 0) << err;
        struct stat gone
        {};
        EXPECT_NE(::lstat(alias.c_str(), &gone), 0) << "the alias is removed on exit";
    }
    ::unsetenv("TRELVO_DATA_DIR");
    ::rmdir(folder);
}

} // namespace
