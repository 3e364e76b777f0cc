// measured-run FIGURES OUTPUT PROGRAM [ARGUMENT ...]: runs PROGRAM with its stdout written to
// OUTPUT and writes "wall_seconds cpu_seconds peak_kilobytes exit_code" to FIGURES.
// A child started straight from a bench inherits the bench's peak memory as its own floor (the
// kernel keeps the largest resident size of every memory image the process had, the parent's
// included); forked from this small process instead, the program's peak is its own.
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FIGURES OUTPUT PROGRAM [ARGUMENT ...]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int output = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output < 0 || dup2(output, STDOUT_FILENO) < 0)
            _exit(127);
        close(output);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return 1;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& time) {
        return time.tv_sec + time.tv_usec / 1e6;
    };
    std::FILE* figures = std::fopen(argv[1], "w");
    if (figures == nullptr)
        return 1;
    std::fprintf(figures, "%.6f %.6f %ld %d\n", wall,
                 seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return std::fclose(figures) == 0 ? 0 : 1;
}
