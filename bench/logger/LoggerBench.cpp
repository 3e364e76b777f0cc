/*
 * Backs the logger benches. They start poll loggers and simulated lines as child processes, run a
 * PostgreSQL cluster of their own, and check what reached the database against what the loggers
 * showed. The signal handler only raises a flag. The polling waits (pauseUntil,
 * Process::waitUntil) turn that flag into Interrupted, so runBench unwinds through the destructors
 * that kill children, stop the cluster and remove the data folder. Children are started with
 * posix_spawn and reaped with wait4, polled in small steps against deadlines. Reports come from
 * CSV files (shownReports) and from the readings table (keptReports), are keyed by Report::key and
 * are compared by Ledger::against.
 */
#include "LoggerBench.h"

#include "IsoStamp.h"

#include <KestoDb/KSqLite.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kesto/KPsql.h>
#include <limits>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace loggerbench {

namespace {

// Written by the handler and read by hearInterrupts; volatile sig_atomic_t is the type a signal
// handler may store to.
volatile std::sig_atomic_t interrupted = 0;

void noteInterrupt(int)
{
    interrupted = 1;
}

// The only place the flag becomes an exception, so Interrupted is thrown from ordinary code at a
// polling point, never from inside the handler.
void hearInterrupts()
{
    if (interrupted != 0)
        throw Interrupted{};
}

// Polling interval of Process::waitUntil between non-blocking reaps.
constexpr auto step = std::chrono::milliseconds(1);

// The columns that tell one report from another, as Report holds them.
constexpr const char* reportColumns = "station, port, unit, answers, sensor0, sensor1, sensor2, "
                                      "sensor3, sensor0avg, sensor1avg, sensor2avg, sensor3avg";
// Same order as Report::values and as the eight CSV sensor fields, so index i means the same
// sensor in shown and kept reports.
const char* const valueColumns[] = {"sensor0",    "sensor1",    "sensor2",    "sensor3",
                                    "sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg"};

// The bench's own connections never wait for a server without end.
std::string withTimeouts(const std::string& uri)
{
    // The cluster URI already has "?host=...", so it gets "&connect_timeout=5". A bare URI would
    // get "?connect_timeout=5".
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=5";
}

std::unique_ptr<kesto::KOwnedConnection<kesto::KPsql>> connect(const std::string& uri)
{
    auto owned = std::make_unique<kesto::KOwnedConnection<kesto::KPsql>>();
    kesto::KPsql& server = **owned;
    // With lock_timeout set, a bench query blocked behind a TableLock fails after 10 s, and
    // statement_timeout bounds any other query at 30 s.
    if (!server.connect(withTimeouts(uri)) ||
        !server.query("SET statement_timeout TO '30s'; SET lock_timeout TO '10s'"))
        throw Failure("cannot reach the PostgreSQL server: " + server.connectError() +
                      server.lastErrorMessage());
    return owned;
}

std::unique_ptr<kesto::KOwnedConnection<kesto::KSqLite>> openFile(const std::string& path,
                                                                  bool readOnly)
{
    auto owned = std::make_unique<kesto::KOwnedConnection<kesto::KSqLite>>();
    kesto::KSqLite& file = **owned;
    // The busy timeout makes a locked file wait up to 10 s before a statement fails. The read-only
    // open is used for counting kept reports.
    if (!(readOnly ? file.openReadOnly(path.c_str()) : file.open(path.c_str(), false)) ||
        !file.setBusyTimeout(10000))
        throw Failure("cannot open " + path + ": " + file.lastErrorMessage());
    return owned;
}

std::vector<std::string> simulatorArguments(unsigned int units, unsigned int seed, bool paced)
{
    std::vector<std::string> arguments = {"--units", std::to_string(units), "--seed",
                                          std::to_string(seed)};
    if (!paced)
        arguments.emplace_back("--no-pacing");
    return arguments;
}

// Takes the row by non-const reference because operator[] is used, which inserts an empty string
// for a column the row lacks.
Report keptReport(std::map<std::string, std::string>& row)
{
    Report report;
    report.station = row["station"];
    report.port = row["port"];
    report.unit = static_cast<unsigned int>(std::stoul(row["unit"]));
    report.answers = row["answers"];
    for (std::size_t index = 0; index < report.values.size(); ++index)
        report.values[index] = row[valueColumns[index]];
    return report;
}

} // namespace

bool readArguments(int argc, char** argv, std::vector<Argument>& arguments)
{
    // argv[index + 1] belongs to arguments[index], so more than arguments.size() words on the
    // command line fail the check. The usage text is still built in full.
    bool good = static_cast<std::size_t>(argc) <= arguments.size() + 1;
    std::string usage = "usage: " + std::filesystem::path(argv[0]).filename().string();
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        Argument& argument = arguments[index];
        std::ostringstream shown;
        shown << " [" << argument.name << " " << argument.low << ".." << argument.high
              << ", default " << argument.value << "]";
        usage += shown.str();
        if (index + 1 >= static_cast<std::size_t>(argc))
            continue;
        char* end = nullptr;
        // The value is stored even when it proves bad; good then stays false. For example, "3.5"
        // for a whole argument fails the integer round-trip, and "12x" stops strtod before the
        // end.
        argument.value = std::strtod(argv[index + 1], &end);
        good = good && *end == '\0' && end != argv[index + 1] && argument.value >= argument.low &&
               argument.value <= argument.high &&
               (!argument.whole ||
                argument.value == static_cast<double>(static_cast<long long>(argument.value)));
    }
    if (!good)
        std::fprintf(stderr, "%s\n", usage.c_str());
    return good;
}

void watchInterrupts()
{
    struct sigaction action = {};
    action.sa_handler = noteInterrupt;
    sigemptyset(&action.sa_mask);
    // sa_flags stays zero, so blocking calls may return EINTR; reap retries wait4 for that reason.
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(number, &action, nullptr);
}

Clock::time_point after(double seconds)
{
    // Fractional seconds are allowed. For example, after(0.01) is 10 ms from now on the steady
    // clock.
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void pauseUntil(Clock::time_point moment)
{
    // The flag is checked before the first sleep and after every sleep, and each sleep lasts at
    // most 10 ms, so an interrupt is heard within about that time.
    for (hearInterrupts(); Clock::now() < moment; hearInterrupts())
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(10), moment - Clock::now()));
}

double loadAverage()
{
    double load[1] = {0};
    // -1 when the load average cannot be read.
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

double wallMilliseconds()
{
    // Uses the system clock, unlike Clock, so it can be compared with poll's CSV stamps but not
    // with deadlines.
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& out, const std::string& err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdin is always /dev/null. "-" leaves stdout or stderr inherited from the bench,
    // and "" sends it to /dev/null.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::pair<int, const std::string*> streams[] = {{STDOUT_FILENO, &out},
                                                          {STDERR_FILENO, &err}};
    for (const auto& [fd, path] : streams)
        if (*path != "-")
            posix_spawn_file_actions_addopen(&actions, fd,
                                             path->empty() ? "/dev/null" : path->c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = arguments;
    words.insert(words.begin(), program);
    // The char pointers point into words, which must stay alive until posix_spawn has copied them.
    // The extra null entry ends argv.
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string& word) { return word.data(); });
    // The child inherits environ, including the TRELVO_DATA_DIR that BenchFolder set.
    const int spawned =
        ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        pid_ = -1;
        throw Failure("cannot start " + program);
    }
}

Process::~Process()
{
    // Does nothing when the child was already reaped or never started.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    reap(true);
}

void Process::signal(int number) const
{
    if (pid_ > 0)
        ::kill(pid_, number);
}

bool Process::reap(bool block)
{
    if (pid_ <= 0)
        return true;
    int status = 0;
    rusage usage{};
    pid_t got = -1;
    // Retries only when a signal cut wait4 short. With WNOHANG, 0 means the child still runs.
    while ((got = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage)) < 0 && errno == EINTR) {
    }
    if (got == 0)
        return false;
    endedAt_ = Clock::now();
    pid_ = -1;
    // Any other wait4 error still counts as ended, with exitCode_ left at -1 and no CPU time.
    if (got < 0)
        return true;
    // A child killed by SIGKILL (9) reports 128 + 9 = 137.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The microseconds are summed before dividing, so a carry is kept. For example, 1 s + 700000
    // µs user and 0 s + 400000 µs system give 1 + 1.1 = 2.1 s.
    cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return true;
}

bool Process::waitUntil(Clock::time_point deadline, bool interruptible)
{
    // The reap comes before the deadline test, so a child that has already ended returns true even
    // with a past deadline. SimulatedLine uses waitUntil(Clock::now()) as a plain "has it ended"
    // check.
    while (!reap(false)) {
        if (interruptible)
            hearInterrupts();
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

int Process::exitCodeBy(Clock::time_point deadline, const std::string& what)
{
    if (!waitUntil(deadline))
        throw Failure(what + " did not end in time");
    return exitCode_;
}

BenchFolder::BenchFolder(const std::string& name)
    : path_((std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string())
{
    // mkdtemp replaces the trailing XXXXXX inside path_'s own buffer, so path_ then names the
    // created folder.
    if (::mkdtemp(path_.data()) == nullptr)
        throw Failure("cannot make a folder in " + std::filesystem::temp_directory_path().string());
    ::setenv("TRELVO_DATA_DIR", path_.c_str(), 1);
}

BenchFolder::~BenchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

SimulatedLine::SimulatedLine(const BenchFolder& folder, unsigned int units, unsigned int seed,
                             bool paced)
    : units_(units), out_(folder.file("ovix-sim-" + std::to_string(seed) + ".out")),
      simulator_(OVIX_SIM_PATH, simulatorArguments(units, seed, paced), out_)
{
    // The simulator tells its device on its first line.
    const Clock::time_point deadline = after(10);
    // The file is reopened on each try, every 10 ms. A line counts only once it has a newline
    // after it, so a device name still being written is not taken.
    for (std::string text; device_.empty(); pauseUntil(after(0.01))) {
        std::ifstream file(out_);
        std::getline(file, text);
        if (!file.eof() && !text.empty())
            device_ = text;
        else if (Clock::now() > deadline || simulator_.waitUntil(Clock::now()))
            throw Failure("ovix-sim did not start");
    }
}

PostgresCluster::PostgresCluster() : folder_("/tmp/trelvo-logger-pg-" + std::to_string(::getpid()))
{
    // A start cut short by an interrupt may have left a server running.
    try {
        // A throwing constructor runs no destructor, so the catch must stop the cluster itself
        // before rethrowing.
        script("start", true);
    } catch (...) {
        stop();
        throw;
    }
}

PostgresCluster::~PostgresCluster()
{
    stop();
}

void PostgresCluster::stop()
{
    try {
        // A frozen server is continued first, because a stopped server could not shut down.
        if (frozen_)
            freeze(false);
        // Not interruptible, so that a stop during unwinding is not cut short by the interrupt
        // that started it. Failures are reported rather than thrown, so destructors never throw.
        script("stop", false);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s; look for a server under %s\n", failure.what(), folder_.c_str());
    }
}

std::string PostgresCluster::uri() const
{
    return "postgresql://kesto@/postgres?host=" + folder_ + "/socket&port=54329";
}

void PostgresCluster::halt()
{
    script("halt", true);
}

void PostgresCluster::resume()
{
    script("resume", true);
}

void PostgresCluster::freeze(bool frozen)
{
    // The server first, so that it starts no new process meanwhile.
    for (const pid_t process : serverProcesses())
        ::kill(process, frozen ? SIGSTOP : SIGCONT);
    frozen_ = frozen;
}

void PostgresCluster::script(const std::string& action, bool interruptible)
{
    // The script's stdout goes to /dev/null and its stderr to the bench's stderr. Each action gets
    // 120 s.
    Process run("/bin/sh", {POSTGRES_CLUSTER_SCRIPT, action, folder_}, "", "-");
    if (!run.waitUntil(after(120), interruptible) || run.exitCode() != 0)
        throw Failure("the PostgreSQL cluster did not " + action);
}

std::vector<pid_t> PostgresCluster::serverProcesses() const
{
    std::ifstream pidFile(folder_ + "/data/postmaster.pid");
    pid_t server = 0;
    // The first number in postmaster.pid is the server's process id. No file, or no positive
    // number, means no running server.
    if (!(pidFile >> server) || server <= 0)
        throw Failure("no server runs in " + folder_);
    std::vector<pid_t> processes = {server};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only numeric /proc entries are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (name) state parent ...": the name may hold anything, the last ')' ends it.
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // If a process ended before its stat was read, text is empty, rfind gives npos, npos + 1
        // wraps to 0, and the empty rest fails to parse, so the entry is skipped.
        std::istringstream rest(text.substr(text.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        // Only direct children of the server are collected, after the server itself.
        if (rest >> state >> parent && parent == server)
            processes.push_back(std::stoi(name));
    }
    return processes;
}

bool isServer(const std::string& target)
{
    return target.rfind("postgresql://", 0) == 0;
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TableLock::TableLock(const std::string& target)
{
    if (isServer(target)) {
        server_ = connect(target);
        // The transaction is left open on purpose, so the lock lasts as long as the connection.
        if (!(*server_)->query("BEGIN; LOCK TABLE readings IN ACCESS EXCLUSIVE MODE"))
            throw Failure("cannot lock the readings table: " + (*server_)->lastErrorMessage());
        return;
    }
    file_ = openFile(target, false);
    if (!(*file_)->exec("BEGIN EXCLUSIVE"))
        throw Failure("cannot lock " + target + ": " + (*file_)->lastErrorMessage());
}

// The owners close the connections, which ends the transactions and lets go of the locks.
TableLock::~TableLock() = default;

std::string Report::key() const
{
    // timeMs is left out, so a shown report and its kept copy give the same key. For example,
    // station "a", port "p", unit 3, answers "17" and values v0..v7 give "a|p|3|17|v0|...|v7".
    std::string text = station + '|' + port + '|' + std::to_string(unit) + '|' + answers;
    for (const std::string& value : values)
        text += '|' + value;
    return text;
}

std::vector<Report> shownReports(const std::string& csv, const std::string& station,
                                 const std::string& port)
{
    std::ifstream file(csv);
    std::vector<Report> reports;
    std::string line;
    std::getline(file, line); // header
    // Only whole lines: a killed logger may have left half of one.
    while (std::getline(file, line) && !file.eof()) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, ',');)
            fields.push_back(cell);
        // time, lastSeen, station, port, unit, six register fields, eight sensor values,
        // online, answers, ...; a silent unit's row has no values and was never kept.
        constexpr std::size_t unitField = 4;
        constexpr std::size_t sensorFields = 11;
        constexpr std::size_t answersField = 20;
        // Rows with fewer than 21 fields, or with an empty first sensor value (a silent unit), are
        // skipped.
        if (fields.size() <= answersField || fields[sensorFields].empty())
            continue;
        Report report;
        report.station = station;
        report.port = port;
        report.unit = static_cast<unsigned int>(std::stoul(fields[unitField]));
        report.answers = fields[answersField];
        // Copies fields 11 through 18 into values[0..7], in valueColumns order.
        std::copy(fields.begin() + sensorFields, fields.begin() + sensorFields + 8,
                  report.values.begin());
        report.timeMs = stampMilliseconds(fields[0]);
        reports.push_back(std::move(report));
    }
    return reports;
}

std::vector<Report> keptReports(const std::string& target)
{
    const std::string sql = std::string("SELECT ") + reportColumns + " FROM readings";
    std::vector<Report> reports;
    std::map<std::string, std::string> row;
    if (isServer(target)) {
        const auto owned = connect(target);
        kesto::KPsql& server = **owned;
        if (!server.query(sql))
            throw Failure("cannot read the readings: " + server.lastErrorMessage());
        // The server result is read by row index, while the SQLite result below is stepped with
        // getNextResult. The same row map is reused for both.
        for (long index = 0; index < server.rowCount(); ++index)
            if (server.getRow(&row, index))
                reports.push_back(keptReport(row));
        return reports;
    }
    const auto owned = openFile(target, true);
    kesto::KSqLite& file = **owned;
    if (!file.query(sql))
        throw Failure("cannot read the readings of " + target + ": " + file.lastErrorMessage());
    while (file.getNextResult(&row))
        reports.push_back(keptReport(row));
    return reports;
}

double passMilliseconds(const std::vector<Report>& shown, unsigned int lastUnit, double fromMs,
                        double toMs)
{
    std::vector<double> ends;
    for (const Report& report : shown)
        if (report.unit == lastUnit && report.timeMs >= fromMs && report.timeMs <= toMs)
            ends.push_back(report.timeMs);
    std::sort(ends.begin(), ends.end());
    // The mean gap between consecutive ends. For example, ends at 1000, 1400 and 1800 ms give
    // (1800 - 1000) / 2 = 400 ms per pass.
    return ends.size() < 2 ? 0
                           : (ends.back() - ends.front()) / static_cast<double>(ends.size() - 1);
}

double laterPassMilliseconds(const std::vector<Report>& shown, unsigned int lastUnit)
{
    double firstEnd = std::numeric_limits<double>::infinity();
    for (const Report& report : shown)
        if (report.unit == lastUnit)
            firstEnd = std::min(firstEnd, report.timeMs);
    // Starting at the first end drops the first pass, since its end is where the timing begins.
    // With no report for lastUnit, firstEnd stays infinite and the result is 0.
    return passMilliseconds(shown, lastUnit, firstEnd, std::numeric_limits<double>::infinity());
}

std::string Tally::text() const
{
    std::string text = "shown " + std::to_string(shown) + ", kept " + std::to_string(kept) +
                       ": lost " + std::to_string(lost) + ", duplicated " +
                       std::to_string(duplicated) + " (goal 0 and 0); kept but never shown " +
                       std::to_string(unshown);
    return firstLost.empty() ? text : text + "; first lost: " + firstLost;
}

void Ledger::add(const std::vector<Report>& shown)
{
    for (const Report& report : shown) {
        // Equal reports share a key, so shown_ counts how often each was shown, while count_
        // counts every report.
        ++shown_[report.key()];
        stations_.insert(report.station);
        ++count_;
    }
}

Tally Ledger::against(const std::vector<Report>& kept) const
{
    Tally tally;
    tally.shown = count_;
    std::map<std::string, std::size_t> keptCounts;
    for (const Report& report : kept) {
        // Kept rows of stations this ledger never saw are ignored, so other loggers writing to the
        // same table do not count as duplicates or unshown.
        if (stations_.count(report.station) == 0)
            continue;
        ++tally.kept;
        ++keptCounts[report.key()];
    }
    for (const auto& [key, times] : shown_) {
        const auto found = keptCounts.find(key);
        const std::size_t keptTimes = found == keptCounts.end() ? 0 : found->second;
        // firstLost is the smallest lost key in map order, not the earliest in time.
        if (keptTimes < times && tally.firstLost.empty())
            tally.firstLost = key;
        // Lost and duplicated are counted per key. For example, a key shown 2 times and kept 1
        // time adds 1 to lost; kept 3 times, it adds 1 to duplicated.
        tally.lost += keptTimes < times ? times - keptTimes : 0;
        tally.duplicated += keptTimes > times ? keptTimes - times : 0;
    }
    for (const auto& [key, times] : keptCounts)
        tally.unshown += shown_.count(key) == 0 ? times : 0;
    return tally;
}

const char* trelvoCliPath()
{
    return TRELVO_CLI_PATH;
}

std::string programOnPath(const std::string& name)
{
    // An unset PATH searches nothing. Empty entries are skipped rather than taken as the current
    // folder.
    std::istringstream folders(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0)
            return folder + "/" + name;
    return {};
}

std::vector<std::string> pollArguments(const std::string& device, const std::string& target,
                                       const std::string& station, const std::string& csv,
                                       const std::vector<std::string>& extra)
{
    // For example, device "/dev/pts/4", target "t.db", station "s" and csv "c.csv" give poll
    // --port /dev/pts/4 --csv c.csv --db t.db --station s, followed by extra.
    std::vector<std::string> arguments = {"poll", "--port", device, "--csv", csv};
    if (!target.empty())
        arguments.insert(arguments.end(), {"--db", target, "--station", station});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::unique_ptr<Process> startLogger(const std::string& device, const std::string& target,
                                     const std::string& station, const std::string& csv,
                                     const std::vector<std::string>& extra, const std::string& err)
{
    // With --csv into a file, poll still draws its table on stdout.
    return std::make_unique<Process>(TRELVO_CLI_PATH,
                                     pollArguments(device, target, station, csv, extra), "", err);
}

} // namespace loggerbench
