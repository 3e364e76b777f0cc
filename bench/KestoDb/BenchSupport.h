#pragma once

// Small helpers shared by the KestoDb benchmarks: a wall clock, the process's memory figures,
// running an outside program with its output sent to a file (no shell involved), and measuring
// in a fresh copy of the benchmark itself, so that heap freed by an earlier step never counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU seconds used so far by the calling thread (CLOCK_THREAD_CPUTIME_ID) or by the whole process
// (CLOCK_PROCESS_CPUTIME_ID): on a shared machine they tell the work apart from the waiting.
inline double cpuSeconds(clockid_t clock)
{
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

// A figure from /proc/self/status in kB: "VmRSS" now, "VmHWM" the peak so far.
inline long statusKilobytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        if (name == field + ":") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return -1;
}

// How a program run went: wall time, the CPU time it used itself (user + system, so a busy
// machine's waiting does not count) and its peak resident memory, all from the kernel.
struct Run
{
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0;
    long peakKilobytes = 0;
};

// Runs argv[0] (looked up in PATH) with standard output written to outputPath; extraEnvironment
// ("NAME=value" entries) is added to this process's environment.
inline Run runToFile(const std::vector<std::string>& argv, const std::string& outputPath,
                     const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<char*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.push_back(*entry);
    }
    for (const auto& entry : extraEnvironment) {
        environment.push_back(const_cast<char*>(entry.c_str()));
    }
    environment.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = -1;
    rusage usage{};
    Run run;
    const bool started =
        posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environment.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started || wait4(pid, &status, 0, &usage) != pid) {
        return run;
    }
    run.seconds = secondsSince(start);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const auto seconds = [](const timeval& time) {
        return time.tv_sec + time.tv_usec / 1e6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

// Heap bytes in use right now (chunk overhead included), those of chunks glibc mapped on their
// own (such as a table's large row vector) as well: the delta around building a table is the
// table's own size, whatever the allocator keeps in reserve.
inline double heapBytes()
{
    const auto info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// What a measuring child reports: one "name value" line a figure.
using Figures = std::map<std::string, double>;

inline void report(const Figures& figures)
{
    for (const auto& [name, value] : figures) {
        std::printf("%s %.17g\n", name.c_str(), value);
    }
}

// Runs this benchmark again with the arguments and reads the figures it reports, with its CPU
// time ("cpu") and peak resident memory ("peak_rss_kb"); empty when the child failed.
inline Figures measureInChild(const std::vector<std::string>& arguments,
                              const std::vector<std::string>& extraEnvironment = {})
{
    std::vector<std::string> argv{"/proc/self/exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    char output[] = "/tmp/kestodb-bench-figures-XXXXXX";
    const int fd = mkstemp(output);
    if (fd < 0) {
        return {};
    }
    close(fd);
    Figures figures;
    const Run run = runToFile(argv, output, extraEnvironment);
    if (run.ok) {
        std::ifstream in(output);
        std::string name;
        double value = 0;
        while (in >> name >> value) {
            figures[name] = value;
        }
        figures["cpu"] = run.cpuSeconds;
        figures["peak_rss_kb"] = static_cast<double>(run.peakKilobytes);
    }
    std::remove(output);
    return figures;
}

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return -1.0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// What to measure: "[--repeats N] [rows ...]" from argv[first] on.
struct Plan
{
    int repeats = 3;
    std::vector<long> sizes;
};

inline Plan planOf(int argc, char** argv, int first)
{
    Plan plan;
    for (int arg = first; arg < argc; ++arg) {
        if (std::string(argv[arg]) == "--repeats" && arg + 1 < argc) {
            plan.repeats = std::atoi(argv[++arg]);
        } else {
            plan.sizes.push_back(std::atol(argv[arg]));
        }
    }
    if (plan.sizes.empty()) {
        plan.sizes = {10000, 100000, 1000000};
    }
    return plan;
}

inline long fileSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<long>(file.tellg()) : -1;
}

} // namespace bench
