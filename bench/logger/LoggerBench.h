#pragma once

// What the station logger's benches share: children with deadlines, a data folder of their own,
// simulated lines, a throwaway PostgreSQL cluster, and the comparison of what loggers showed in
// their CSV files with what reached the database.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <kesto/KOwnedConnection.h>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kesto {
class KPsql;
class KSqLite;
} // namespace kesto

namespace loggerbench {

using Clock = std::chrono::steady_clock;

// Thrown by every wait once the bench is interrupted (Ctrl-C, SIGTERM, SIGHUP), so that the way
// out passes every destructor: children, clusters and folders are cleaned up.
struct Interrupted
{};
// A bench that cannot go on (a child that did not start, a cluster that would not run).
using Failure = std::runtime_error;

// A number the bench takes on its command line, in its place; the default until given.
struct Argument
{
    const char* name;
    double value;
    double low;
    double high;
    bool whole = true;
};
// Reads the numbers given; false, with the usage on stderr, when one is not a number in its
// range or more are given than the bench takes.
bool readArguments(int argc, char** argv, std::vector<Argument>& arguments);

// Turns Ctrl-C, SIGTERM and SIGHUP into Interrupted at the next wait.
void watchInterrupts();
Clock::time_point after(double seconds);
// Sleeps until the moment, in short steps so that an interrupt is heard.
void pauseUntil(Clock::time_point moment);
// Of the last minute, to print beside the figures.
double loadAverage();
// Milliseconds since the epoch, as poll stamps its CSV rows.
double wallMilliseconds();

// A child process, its stdout and stderr in files ("" for /dev/null, "-" for the bench's own).
// One still running when this goes is killed and reaped.
class Process
{
public:
    Process(const std::string& program, const std::vector<std::string>& arguments,
            const std::string& out = "", const std::string& err = "");
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void signal(int number) const;
    // True once the child has ended, by the deadline at the latest. Interruptible: an interrupt
    // of the bench throws Interrupted (not on the way out, when cleaning up).
    bool waitUntil(Clock::time_point deadline, bool interruptible = true);
    // Waits, and fails the bench when the child is not done by the deadline.
    int exitCodeBy(Clock::time_point deadline, const std::string& what);
    // After the end: the exit code, or 128 + the signal that ended it.
    int exitCode() const { return exitCode_; }
    Clock::time_point endedAt() const { return endedAt_; }
    // User and system time of the child and its threads.
    double cpuSeconds() const { return cpuSeconds_; }

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    int exitCode_ = -1;
    Clock::time_point endedAt_{};
    double cpuSeconds_ = 0;
};

// A temporary folder that is the data folder of every trelvo-cli and ovix-sim the bench starts,
// so that their spools and port aliases stay inside it; removed at the end.
class BenchFolder
{
public:
    explicit BenchFolder(const std::string& name);
    ~BenchFolder();
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// ovix-sim on a pseudo-terminal: paced like a 19200-baud line unless told otherwise.
class SimulatedLine
{
public:
    SimulatedLine(const BenchFolder& folder, unsigned int units, unsigned int seed,
                  bool paced = true);
    const std::string& device() const { return device_; }
    unsigned int units() const { return units_; }

private:
    unsigned int units_;
    std::string out_;
    Process simulator_;
    std::string device_;
};

// A PostgreSQL cluster of the bench's own, reachable through a Unix socket only.
class PostgresCluster
{
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    std::string uri() const;
    // Shuts the server down, and starts it again.
    void halt();
    void resume();
    // SIGSTOP or SIGCONT to the server and every process of it, as a hung machine would.
    void freeze(bool frozen);

private:
    // Continues a stopped server, then stops the cluster and removes its folder; tells on
    // stderr when that failed.
    void stop();
    void script(const std::string& action, bool interruptible);
    std::vector<pid_t> serverProcesses() const;

    std::string folder_;
    bool frozen_ = false;
};

bool isServer(const std::string& target);
// The whole text of a file; empty when there is none.
std::string fileText(const std::string& path);

// Holds the readings table of an SQLite file (BEGIN EXCLUSIVE) or a server (LOCK TABLE ... IN
// ACCESS EXCLUSIVE MODE) until it goes.
class TableLock
{
public:
    explicit TableLock(const std::string& target);
    ~TableLock();
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

private:
    std::unique_ptr<kesto::KOwnedConnection<kesto::KSqLite>> file_;
    std::unique_ptr<kesto::KOwnedConnection<kesto::KPsql>> server_;
};

// One unit report as a logger showed it or the database kept it: where it came from, and what
// tells it from every other report (its answer count, which grows with every report, and the
// eight sensor values).
struct Report
{
    std::string station;
    std::string port;
    unsigned int unit = 0;
    std::string answers;
    std::array<std::string, 8> values;
    // poll's CSV stamp in milliseconds since the epoch; 0 for a kept report.
    double timeMs = 0;

    std::string key() const;
};

// The reports of a poll CSV file (complete lines only, silent units left out), shown by a logger
// of station on port.
std::vector<Report> shownReports(const std::string& csv, const std::string& station,
                                 const std::string& port);
// Every report in the target's readings table.
std::vector<Report> keptReports(const std::string& target);

// Milliseconds per pass, over the passes that end within [fromMs, toMs]: a pass ends with the
// report of the line's last unit. 0 with fewer than two such ends.
double passMilliseconds(const std::vector<Report>& shown, unsigned int lastUnit, double fromMs,
                        double toMs);
// The same over every pass after the first, which also reads the units' configuration.
double laterPassMilliseconds(const std::vector<Report>& shown, unsigned int lastUnit);

// Shown reports against kept ones, for the stations shown.
struct Tally
{
    std::size_t shown = 0;
    std::size_t kept = 0;
    // Shown but not in the database, and in the database more often than shown.
    std::size_t lost = 0;
    std::size_t duplicated = 0;
    // Kept but never shown: a logger killed between its spool and its CSV file.
    std::size_t unshown = 0;
    // The first lost report, to look for.
    std::string firstLost;

    bool met() const { return lost == 0 && duplicated == 0; }
    // "shown N, kept N: lost N, duplicated N (goal 0 and 0); ..."
    std::string text() const;
};

class Ledger
{
public:
    void add(const std::vector<Report>& shown);
    Tally against(const std::vector<Report>& kept) const;

private:
    std::map<std::string, std::size_t> shown_;
    std::set<std::string> stations_;
    std::size_t count_ = 0;
};

const char* trelvoCliPath();
// A program from the PATH; empty when there is none.
std::string programOnPath(const std::string& name);
// The arguments of poll for one line into target under station, its rows into csv; a plain
// poll without --db when target is empty.
std::vector<std::string> pollArguments(const std::string& device, const std::string& target,
                                       const std::string& station, const std::string& csv,
                                       const std::vector<std::string>& extra = {});
// That poll started, its stderr into err when given.
std::unique_ptr<Process> startLogger(const std::string& device, const std::string& target,
                                     const std::string& station, const std::string& csv,
                                     const std::vector<std::string>& extra = {},
                                     const std::string& err = "");

// Runs body with a data folder and a PostgreSQL cluster of the bench's own, both gone however
// it ends; the exit code of the bench.
template <typename Body> int runBench(const std::string& name, Body body)
{
    watchInterrupts();
    try {
        BenchFolder folder("trelvo-" + name);
        PostgresCluster cluster;
        return body(folder, cluster);
    } catch (const Interrupted&) {
        std::fprintf(stderr, "%s: interrupted; children, clusters and files cleaned up\n",
                     name.c_str());
        return 130;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.what());
        return 1;
    }
}

} // namespace loggerbench
