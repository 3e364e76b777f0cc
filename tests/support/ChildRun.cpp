/*
 * Runs a program as a forked child with its stdout and stderr on two pipes, collecting both until
 * each pipe closes or the time limit passes, then reaps the child for its exit code and duration.
 * One poll loop serves both pipes and calls onOutput after each stdout read. exitCode stays -1
 * when a pipe or the fork fails; a child ended by a signal gets 128 plus the signal number.
 */
#include <ChildRun.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <kesto/KFileDescriptor.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ChildRun ChildRun::run(const std::string& program, const std::vector<std::string>& arguments,
                       const std::function<void(pid_t, const std::string&)>& onOutput,
                       double timeLimitSeconds, std::optional<std::size_t> fileSizeLimit)
{
    using Clock = std::chrono::steady_clock;
    ChildRun result;
    // Read ends and write ends of the child's stdout and stderr; all closed however this ends.
    int ends[2][2];
    // On a failing pipe the result keeps exitCode -1; the descriptors already wrapped close on
    // return.
    if (::pipe2(ends[0], O_CLOEXEC) != 0)
        return result;
    kesto::KFileDescriptor outRead(ends[0][0]);
    kesto::KFileDescriptor outWrite(ends[0][1]);
    if (::pipe2(ends[1], O_CLOEXEC) != 0)
        return result;
    kesto::KFileDescriptor errRead(ends[1][0]);
    kesto::KFileDescriptor errWrite(ends[1][1]);

    // argv points into words, built before fork so that the child only has to hand it to execvp.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const auto started = Clock::now();
    // posix_spawn cannot limit the child, so it is forked. The caller may run threads (a
    // simulator's): until exec the child takes no locks and allocates nothing.
    const pid_t child = ::fork();
    if (child == 0) {
        // dup2 clears close-on-exec on the copies, the child's stdout and stderr.
        if (::dup2(outWrite.get(), STDOUT_FILENO) < 0 || ::dup2(errWrite.get(), STDERR_FILENO) < 0)
            ::_exit(127);
        // Soft and hard limits are both set; ignoring SIGXFSZ turns an oversized write into an
        // EFBIG error instead of the child's death.
        if (fileSizeLimit) {
            const rlimit limit = {*fileSizeLimit, *fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
                ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // The parent drops its write ends so that read reaches end of file once the child's copies
    // close.
    const bool spawned = child > 0;
    outWrite.reset();
    errWrite.reset();

    pollfd pipes[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    const auto limit = started + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeLimitSeconds));
    // Loops until both pipes have ended; a failed fork skips the loop.
    while (spawned && (pipes[0].fd >= 0 || pipes[1].fd >= 0)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
        // At the limit the child is killed; output read so far is kept and hung is set.
        if (left <= 0) {
            result.hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        // An interrupted poll just loops again; any other failure stops reading and goes on to
        // reap the child.
        if (::poll(pipes, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data still sets revents, and the read of 0 bytes then retires that
            // pipe.
            if (pipes[i].fd < 0 || pipes[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(pipes[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                // poll ignores a negative fd, so a finished pipe drops out without rebuilding the
                // array.
                pipes[i].fd = -1;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
            // onOutput gets all stdout so far, not only the new chunk.
            if (i == 0 && onOutput)
                onOutput(child, result.out);
        }
    }
    outRead.reset();
    errRead.reset();
    if (!spawned)
        return result;
    int status = 0;
    // Blocks until the child ends, retrying when a signal interrupts.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed at the limit by SIGKILL (9) reports 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result;
}
