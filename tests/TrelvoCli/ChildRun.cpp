/*
 * Runs a program as a child with its stdout and stderr on two pipes, gathers both until each pipe
 * closes, kills the child with SIGKILL once the time limit passes, then reaps it and records the
 * exit code and the elapsed seconds. After every read from stdout, onOutput gets the child's pid
 * and all the stdout collected so far. If a pipe cannot be made, the result is returned untouched;
 * if the spawn fails, the read ends are closed and it is returned without waiting.
 */
#include "ChildRun.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildRun ChildRun::run(const std::string& program, const std::vector<std::string>& arguments,
                       const std::function<void(pid_t, const std::string&)>& onOutput,
                       double timeLimitSeconds)
{
    using Clock = std::chrono::steady_clock;
    ChildRun result;
    int outPipe[2];
    int errPipe[2];
    if (::pipe(outPipe) != 0)
        return result;
    if (::pipe(errPipe) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&actions, fd);

    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of words, so words must outlive the spawn call.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    const auto started = Clock::now();
    pid_t child = -1;
    const int spawned =
        posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    // After the spawn the parent drops its write ends, so each read end sees end of file once the
    // child, the only writer left, exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);

    pollfd pipes[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    const auto limit = started + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeLimitSeconds));
    while (spawned == 0 && (pipes[0].fd >= 0 || pipes[1].fd >= 0)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(limit - Clock::now()).count();
        // Less than a millisecond left rounds down to zero and counts as expired.
        if (left <= 0) {
            result.hung = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (::poll(pipes, 2, static_cast<int>(left)) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].fd < 0 || pipes[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(pipes[i].fd, buffer, sizeof buffer);
            // Zero is end of file; an error also retires that pipe.
            if (got <= 0) {
                ::close(pipes[i].fd);
                pipes[i].fd = -1;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
            if (i == 0 && onOutput)
                onOutput(child, result.out);
        }
    }
    for (const pollfd& pipe : pipes) {
        if (pipe.fd >= 0)
            ::close(pipe.fd);
    }
    if (spawned != 0)
        return result;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal reads like a shell's status, SIGKILL giving 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return result;
}
