/*
 * Starts a program with its standard output on a pipe, lets the caller read that output line by
 * line, and reaps it for its exit code and CPU time. Once wait has reaped the child, the
 * destructor only closes the pipe; before that, it sends SIGTERM and reaps.
 */
#pragma once

// A child process of a bench, its stdout read line by line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class Child
{
public:
    // program is run by path with no PATH search and is also argv[0]. The parent closes the write
    // end, so end of file comes once the child's copy closes. If pipe or spawn fails, pid_ stays
    // -1.
    Child(const std::string& program, std::vector<std::string> arguments)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        posix_spawn_file_actions_addclose(&actions, ends[1]);
        arguments.insert(arguments.begin(), program);
        std::vector<char*> argv;
        for (std::string& word : arguments)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        out_ = ::fdopen(ends[0], "r");
    }
    ~Child()
    {
        if (out_)
            std::fclose(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Returns true for each line, empty ones too, and for a last line with no newline: "a\n\nb"
    // gives "a", "" and "b", then false.
    bool readLine(std::string& line)
    {
        line.clear();
        for (int c; out_ && (c = std::fgetc(out_)) != EOF;) {
            if (c == '\n')
                return true;
            line += static_cast<char>(c);
        }
        return !line.empty();
    }
    // The exit code; cpuSeconds, if given, receives the user and system time the child used.
    int wait(double* cpuSeconds = nullptr)
    {
        int status = 0;
        rusage usage{};
        // Retried when a signal interrupts the wait.
        while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        // Seconds and microseconds are summed apart: 1.2 s user and 0.5 s system give 1 + 0.7 =
        // 1.7.
        if (cpuSeconds != nullptr)
            *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                          (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        // -1 when the child did not exit normally, as when a signal killed it.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
};
