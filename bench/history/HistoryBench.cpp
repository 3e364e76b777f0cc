// trelvo-cli history writing CSV, side by side with the databases' own CSV writers running the
// same query: `history --db FILE` against `sqlite3 -csv`, and `history --db postgresql://...`
// against psql's \copy, at several sizes, with each program's peak memory. Every run is a fresh
// process, measured by the kernel: wall time, CPU time of its own, peak resident memory.
// Usage: trelvo-bench-history [--repeats N] [rows ...] (default 3 repeats of 10000, 100000 and
// 1000000 rows; medians are printed). A throwaway PostgreSQL cluster is started for the run.
#include "../KestoDb/BenchSupport.h"

#include <KestoDb/KSqLite.h>
#include <Trelvo/readings/ReadingDatabase.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <kesto/KOwnedConnection.h>
#include <kesto/KPsql.h>
#include <string>
#include <vector>

namespace {

// The fields history writes, in its order (the times in microseconds made from the ticks as
// history makes them), and its order of rows.
const std::string columns =
    "\"station\", \"port\", \"unit\", \"scale\", \"offset\", (\"pulsewidth\" & 65535) * 646 / 100, "
    "\"pulsewidth\", (\"deadtime\" & 65535) * 646 / 100, \"deadtime\", \"sensor0\", \"sensor1\", "
    "\"sensor2\", \"sensor3\", \"sensor0avg\", \"sensor1avg\", \"sensor2avg\", \"sensor3avg\", "
    "\"online\", \"answers\", \"retries\", \"timeouts\" FROM \"readings\" ORDER BY \"time\", "
    "\"station\", \"port\", \"unit\"";
const std::string fileQuery = "SELECT \"time\", " + columns;
const std::string serverQuery = "SELECT to_char(\"time\" AT TIME ZONE 'UTC', "
                                "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"') AS \"time\", " +
                                columns;

// The readings of row number i: eight units of two stations reporting every second, at time.
std::string readingsAt(const std::string& time)
{
    return "SELECT " + time +
           ", CASE WHEN i % 16 < 8 THEN 'north' ELSE 'south, hall 2' END, 'COM3', i % 8 + 1, 3, "
           "i % 1000, i % 900, 50, -(i % 700), 12, 80, 32767, -32768, 750 + i % 100, i % 3, 0, "
           "1, 7, 0, 0";
}

// The readings table as poll --db makes it, holding rows readings.
bool fill(const std::string& target, long rows)
{
    trelvo::ReadingDatabase database;
    std::string error;
    if (!database.open(target, true, error)) {
        std::fprintf(stderr, "%s: %s\n", target.c_str(), error.c_str());
        return false;
    }
    database.close();
    const std::string last = std::to_string(rows - 1);
    if (!trelvo::ReadingDatabase::isServerTarget(target)) {
        kesto::KOwnedConnection<kesto::KSqLite> file;
        return file->open(target.c_str(), false) &&
               file->exec("DELETE FROM readings; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT "
                          "i + 1 FROM n WHERE i < " +
                          last + ") INSERT INTO readings " +
                          readingsAt("strftime('%Y-%m-%dT%H:%M:%S', 1797494400 + i / 16, "
                                     "'unixepoch') || printf('.%06dZ', i % 16 * 62500 + 17)") +
                          " FROM n");
    }
    kesto::KOwnedConnection<kesto::KPsql> server;
    return server->connect(target) &&
           server->query("TRUNCATE readings; INSERT INTO readings " +
                         readingsAt("timestamptz '2026-12-17 08:00:00+00' + i / 16 * interval '1 "
                                    "second' + (i % 16 * 62500 + 17) * interval '1 microsecond'") +
                         " FROM generate_series(0, " + last + ") i") &&
           server->query("VACUUM ANALYZE readings");
}

// One program's runs at one size.
struct Runs
{
    std::vector<double> wall, cpu, peakKilobytes;

    void add(const bench::Run& run)
    {
        wall.push_back(run.seconds);
        cpu.push_back(run.cpuSeconds);
        peakKilobytes.push_back(static_cast<double>(run.peakKilobytes));
    }
};

void compare(const char* database, const Runs& ours, const char* theirName, const Runs& theirs)
{
    const double wall = bench::median(ours.wall), cpu = bench::median(ours.cpu);
    const double theirWall = bench::median(theirs.wall), theirCpu = bench::median(theirs.cpu);
    std::printf("  %-10s history %7.3f s (CPU %6.3f, %5.1f MB)   %-12s %7.3f s (CPU %6.3f, "
                "%5.1f MB)   ratio %.2f (CPU %.2f), goal <= 1.2\n",
                database, wall, cpu, bench::median(ours.peakKilobytes) / 1024, theirName, theirWall,
                theirCpu, bench::median(theirs.peakKilobytes) / 1024, wall / theirWall,
                cpu / theirCpu);
}

// One run through measured-run, so that the figures are the program's own.
bench::Run measuredRun(const std::vector<std::string>& argv, const std::string& output,
                       const std::string& figuresPath)
{
    std::vector<std::string> launcher = {MEASURED_RUN_PATH, figuresPath, output};
    launcher.insert(launcher.end(), argv.begin(), argv.end());
    bench::Run run;
    if (!bench::runToFile(launcher, "/dev/null").ok)
        return run;
    std::ifstream figures(figuresPath);
    int exitCode = -1;
    figures >> run.seconds >> run.cpuSeconds >> run.peakKilobytes >> exitCode;
    run.ok = !figures.fail() && exitCode == 0;
    return run;
}

long lineCount(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return static_cast<long>(
        std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n'));
}

bool sameText(const std::string& one, const std::string& other)
{
    std::ifstream a(one, std::ios::binary), b(other, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(a), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(b), std::istreambuf_iterator<char>());
}

// Runs every program at every size; false when a run failed or wrote other rows.
bool measure(const std::filesystem::path& folder, const std::string& server,
             const std::string& conninfo, const bench::Plan& plan)
{
    const std::string file = (folder / "readings.sqlite").string();
    const std::string out = (folder / "out.csv").string();
    const std::string fileCsv = (folder / "file.csv").string();
    const std::string serverCsv = (folder / "server.csv").string();
    const std::string figures = (folder / "figures").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::pair<long, std::vector<double>>> peaks; // history's, file and server
    for (const long rows : plan.sizes) {
        if (!fill(file, rows) || !fill(server, rows))
            return false;
        Runs fileHistory, shell, serverHistory, copy, fetchOnly;
        for (int repeat = 0; repeat < plan.repeats; ++repeat) {
            const bench::Run runs[] = {
                measuredRun({TRELVO_CLI_PATH, "history", "--db", file, "--csv", "-"}, fileCsv,
                            figures),
                measuredRun({"sqlite3", "-csv", "-header", file, fileQuery}, out, figures),
                measuredRun({TRELVO_CLI_PATH, "history", "--db", server, "--csv", "-"}, serverCsv,
                            figures),
                measuredRun({"psql", "--no-psqlrc", "--quiet", conninfo, "-c",
                             "\\copy (" + serverQuery + ") TO STDOUT WITH (FORMAT csv, HEADER)"},
                            out, figures),
                measuredRun({self, "--fetch-only", conninfo}, "/dev/null", figures),
            };
            const bool whole = std::all_of(std::begin(runs), std::end(runs),
                                           [](const bench::Run& run) { return run.ok; }) &&
                               lineCount(fileCsv) == rows + 1 && lineCount(out) == rows + 1 &&
                               sameText(fileCsv, serverCsv);
            if (!whole) {
                std::fprintf(stderr, "a run failed or wrote other rows at %ld rows\n", rows);
                return false;
            }
            fileHistory.add(runs[0]);
            shell.add(runs[1]);
            serverHistory.add(runs[2]);
            copy.add(runs[3]);
            fetchOnly.add(runs[4]);
        }
        std::printf("%ld rows (%.1f MB of CSV):\n", rows,
                    static_cast<double>(bench::fileSize(fileCsv)) / 1048576);
        compare("SQLite", fileHistory, "sqlite3 -csv", shell);
        compare("PostgreSQL", serverHistory, "psql \\copy", copy);
        const double floor = bench::median(fetchOnly.wall);
        std::printf("  single-row mode alone (the rows fetched and dropped, nothing converted or "
                    "written) %.3f s (CPU %.3f): ratio to psql \\copy %.2f\n",
                    floor, bench::median(fetchOnly.cpu), floor / bench::median(copy.wall));
        std::fflush(stdout);
        peaks.push_back({rows,
                         {bench::median(fileHistory.peakKilobytes) / 1024,
                          bench::median(serverHistory.peakKilobytes) / 1024}});
    }
    const auto& [fewest, low] = peaks.front();
    const auto& [most, high] = peaks.back();
    std::printf("peak memory of history from %ld to %ld rows: SQLite %.1f -> %.1f MB (%.2fx), "
                "PostgreSQL %.1f -> %.1f MB (%.2fx), goal flat\n",
                fewest, most, low[0], high[0], high[0] / low[0], low[1], high[1], high[1] / low[1]);
    return true;
}

// The child of the floor: the query in single-row mode, every row fetched and dropped.
int fetchOnly(const std::string& conninfo)
{
    kesto::KOwnedConnection<kesto::KPsql> server;
    if (!server->connect(conninfo) || !server->queryByRow(serverQuery))
        return 1;
    kesto::KPsql::RowFetch fetch = kesto::KPsql::RowFetch::Row;
    while (fetch == kesto::KPsql::RowFetch::Row)
        fetch = server->nextRow();
    return fetch == kesto::KPsql::RowFetch::End ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--fetch-only")
        return fetchOnly(argv[2]);
    bench::Plan plan = bench::planOf(argc, argv, 1);
    std::sort(plan.sizes.begin(), plan.sizes.end());
    std::string made = (std::filesystem::temp_directory_path() / "trelvo-bench-XXXXXX").string();
    if (mkdtemp(made.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = made;
    // A folder of its own, which the script makes for the server's user to reach.
    const std::string cluster = (std::filesystem::temp_directory_path() /
                                 ("trelvo-bench-history-pg-" + std::to_string(::getpid())))
                                    .string();
    const std::string log = (folder / "cluster.log").string();
    // The script says on stderr why a start failed.
    if (!bench::runToFile({"sh", POSTGRES_CLUSTER_SCRIPT, "start", cluster}, log).ok) {
        std::fprintf(stderr, "the PostgreSQL cluster did not start\n");
        std::filesystem::remove_all(folder);
        return 1;
    }
    const std::string socket = cluster + "/socket";
    std::printf("history --csv against the databases' own CSV writers on the same query, "
                "medians of %d, wall time (CPU time, peak RSS) of each program\n",
                plan.repeats);
    const bool measured =
        measure(folder, "postgresql://kesto@/postgres?host=" + socket + "&port=54329",
                "host=" + socket + " port=54329 user=kesto dbname=postgres", plan);
    bench::runToFile({"sh", POSTGRES_CLUSTER_SCRIPT, "stop", cluster}, log);
    std::filesystem::remove_all(folder);
    return measured ? 0 : 1;
}
