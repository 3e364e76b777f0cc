// KTableModel::query loading 12-column rows from PostgreSQL (a lone SELECT: through COPY, built
// on the other cores) side by side with the row by row path it replaces, the same records built
// without any database (the single-threaded floor) and psql's \copy writing the rows as CSV to a
// file and to /dev/null. Each load runs in a fresh process, so its peak memory is its own.
// Usage: kestodb-bench-postgres <conninfo> [--repeats N] [rows ...]
// (default 3 repeats of 10000, 100000 and 1000000 rows; medians are printed).
// run-postgres-bench.sh starts a throwaway cluster and runs this against it, then again with the
// server pinned to one core.
#include "BenchSupport.h"

#include <KestoDb/KTableModel.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <kesto/KOwnedConnection.h>
#include <kesto/KPsql.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Each size reads only the first rows of the one table, in c01 order: rows 10000 selects c01 from
// 1 to 10000.
std::string selectOf(long rows)
{
    return "SELECT * FROM bench_rows WHERE c01 <= " + std::to_string(rows) + " ORDER BY c01";
}

// The table's own heap bytes and the process's peak above the start, with the time its
// destruction takes.
bench::Figures tableFigures(std::optional<kesto::KTableModel>& table, double heapStart,
                            long rssStart)
{
    // Measured while the table still holds its rows, so heap and peak include it. rowCount is read
    // here because the reset below destroys the table, which must hold a value on entry and is
    // empty on return.
    bench::Figures figures{
        {"table_bytes", bench::heapBytes() - heapStart},
        {"peak_bytes", 1024.0 * static_cast<double>(bench::statusKilobytes("VmHWM") - rssStart)},
        {"rows", static_cast<double>(table->rowCount())}};
    // Timed on this thread's CPU clock too, so waiting on a busy machine stays out of destroy_cpu.
    const double cpuStart = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    table.reset();
    figures["destroy"] = bench::secondsSince(start);
    figures["destroy_cpu"] = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    return figures;
}

// The child: one load. A leading statement makes the text more than a lone SELECT, so that it
// streams in row by row, one thread reading and building, as every load did before.
int measureLoad(const std::string& conninfo, long rows, bool byRow)
{
    // Connected before the baselines, so neither the connection's setup nor its memory counts
    // against the load.
    kesto::KOwnedConnection<kesto::KPsql> db;
    if (!db->connect(conninfo)) {
        return 1;
    }
    // Held in an optional so that tableFigures can time the table's destruction by resetting it.
    std::optional<kesto::KTableModel> table(std::in_place);
    table->attachDbms(&*db);
    const long rssStart = bench::statusKilobytes("VmRSS");
    const double heapStart = bench::heapBytes();
    const double threadStart = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    // Any fourth argument other than "by-row" sends the lone SELECT, the COPY path. A failure
    // exits with 1, which the parent sees as missing figures.
    if (!table->query((byRow ? "SELECT 1 AS warm_up; " : "") + selectOf(rows))) {
        return 1;
    }
    const double load = bench::secondsSince(start);
    // thread_cpu is this thread alone; process_cpu counts every thread of the process, the
    // builders included.
    const double threadCpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    const double processCpu = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    // The load and CPU figures are read before this call, so the destruction it times stays out of
    // them.
    bench::Figures figures = tableFigures(table, heapStart, rssStart);
    figures["load"] = load;
    figures["thread_cpu"] = threadCpu;
    figures["process_cpu"] = processCpu;
    bench::report(figures);
    return 0;
}

// The child: the same records built in one thread without any database, from the rows' text
// read beforehand (the bench values hold no tab, backslash or NULL), the floor that one map per
// row sets for any single-threaded load into the table.
int measureFloor(const std::string& conninfo, long rows)
{
    // The twelve columns in the order SELECT * returns them, also ascending, which the
    // emplace_hint below relies on.
    static const char* const columns[] = {"c01", "c02", "c03", "c04", "c05", "c06",
                                          "c07", "c08", "c09", "c10", "c11", "c12"};
    // The text is read and the connection closed before any baseline, so neither the server nor
    // the connection appears in the floor's figures.
    std::string text;
    {
        kesto::KOwnedConnection<kesto::KPsql> db;
        std::string_view line;
        // Reading stops at the first result other than Line. Each line gets a '\n', so the
        // splitter below ends fields and rows alike.
        if (!db->connect(conninfo) || !db->copySelect(selectOf(rows))) {
            return 1;
        }
        while (db->nextCopyLine(&line) == kesto::KPsql::CopyFetch::Line) {
            text.append(line);
            text += '\n';
        }
    }
    std::optional<kesto::KTableModel> table(std::in_place);
    const long rssStart = bench::statusKilobytes("VmRSS");
    const double heapStart = bench::heapBytes();
    const double threadStart = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    // Each pass takes twelve fields, each ending at the next tab or newline, and steps past that
    // separator: "1\tunit 1\t..." yields c01 "1" and c02 "unit 1". Every row ends in '\n', so the
    // last field finds its end; empty text builds no rows.
    for (std::size_t at = 0; at < text.size();) {
        std::map<std::string, std::string> values;
        for (const char* column : columns) {
            const std::size_t end = text.find_first_of("\t\n", at);
            // Columns arrive in ascending order, so each insert lands at the map's end and the
            // hint spares the tree search.
            values.emplace_hint(values.end(), column, std::string_view(text).substr(at, end - at));
            at = end + 1;
        }
        table->addRecord(kesto::KRecord(std::move(values)));
    }
    // Only splitting and building are timed; the text was read beforehand.
    const double build = bench::secondsSince(start);
    const double threadCpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    // The floor reports no process_cpu; main checks its figures only for load.
    bench::Figures figures = tableFigures(table, heapStart, rssStart);
    figures["load"] = build;
    figures["thread_cpu"] = threadCpu;
    bench::report(figures);
    return 0;
}

struct Sample
{
    // One value per successful repeat; the floor fields come from the database-free child, the
    // rest from the load children and psql.
    std::vector<double> load, loadCpu, loadThreadCpu, floorThreadCpu, byRow, byRowCpu, floor,
        psqlCsv, psqlNull, tableBytes, peakBytes, peakRss, destroy, floorDestroy, destroyCpu,
        floorDestroyCpu, floorTableBytes;
};

void print(long rows, const Sample& s)
{
    using bench::median;
    const double ours = median(s.load);
    const double floor = median(s.floor);
    const double csv = median(s.psqlCsv);
    const double table = median(s.tableBytes);
    const double peak = median(s.peakBytes);
    std::printf("%ld rows:\n", rows);
    // The count shown is hardware_concurrency less one, never below 1: 8 prints 7, and an unknown
    // count of 0 prints 1.
    std::printf("  KTableModel::query (COPY, %u builder threads) %7.3f s (CPU %.3f)\n",
                std::max(2U, std::thread::hardware_concurrency()) - 1U, ours, median(s.loadCpu));
    // Below 1 means the COPY load beats the row by row path.
    std::printf("  row by row, one thread                      %7.3f s (CPU %.3f)  ratio %.2f\n",
                median(s.byRow), median(s.byRowCpu), ours / median(s.byRow));
    // How far the load stays from building the same records in one thread with no database at all.
    std::printf("  floor: the records built, no database       %7.3f s             ratio %.2f, "
                "goal <= 1.1\n",
                floor, ours / floor);
    // Building-thread CPU against the floor's: the cost left on one core when the other work gets
    // cores of its own.
    std::printf(
        "  CPU of the building thread %.3f s, the floor's %.3f s: ratio %.2f (what the load "
        "takes with a core per thread)\n",
        median(s.loadThreadCpu), median(s.floorThreadCpu),
        median(s.loadThreadCpu) / median(s.floorThreadCpu));
    std::printf("  table %.0f MB, the floor's %.0f MB\n", median(s.tableBytes) / 1048576,
                median(s.floorTableBytes) / 1048576);
    // Both psql runs time the whole program, its connection included, with stdout on a file or on
    // /dev/null.
    std::printf("  psql \\copy to a CSV file                    %7.3f s             ratio %.2f, "
                "goal about 1.3\n",
                csv, ours / csv);
    std::printf("  psql \\copy to /dev/null                     %7.3f s             ratio %.2f\n",
                median(s.psqlNull), ours / median(s.psqlNull));
    // peak and table are bytes, hence 1048576; peakRss is the child's own rusage peak in kB,
    // counted from process start.
    std::printf("  peak above start %.0f MB, table %.0f MB: ratio %.3f, goal <= 1.05; peak RSS "
                "%.0f MB\n",
                peak / 1048576, table / 1048576, peak / table, median(s.peakRss) / 1024);
    std::printf("  per row: %.3f us, table %.0f B\n", 1e6 * ours / rows, table / rows);
    std::printf(
        "  destroying the table %.3f s (CPU %.3f), the floor's %.3f s (CPU %.3f): CPU ratio "
        "%.2f\n",
        median(s.destroy), median(s.destroyCpu), median(s.floorDestroy), median(s.floorDestroyCpu),
        median(s.destroyCpu) / median(s.floorDestroyCpu));
    std::fflush(stdout);
}

} // namespace

// Child modes by argument count: five with "--measure" run one load, four with "--floor" the
// database-free build; otherwise a conninfo drives the whole bench.
int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) {
        return measureLoad(argv[2], std::atol(argv[3]), std::strcmp(argv[4], "by-row") == 0);
    }
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0) {
        return measureFloor(argv[2], std::atol(argv[3]));
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <conninfo> [--repeats N] [rows ...]\n", argv[0]);
        return 2;
    }
    const std::string conninfo = argv[1];
    const bench::Plan plan = bench::planOf(argc, argv, 2);
    // planOf never returns an empty size list, so max_element has an element; one table of the
    // largest size serves every size.
    const long largest = *std::max_element(plan.sizes.begin(), plan.sizes.end());
    kesto::KOwnedConnection<kesto::KPsql> owned;
    kesto::KPsql& db = *owned;
    // client_min_messages at warning hides the notice DROP TABLE IF EXISTS raises for an absent
    // table, and now() is fixed within a transaction, so c12 is one timestamp for all rows. Any
    // failing step ends the run.
    if (!db.connect(conninfo) ||
        !db.query("SET client_min_messages TO warning; DROP TABLE IF EXISTS bench_rows; "
                  "CREATE TABLE bench_rows AS SELECT i AS c01, 'unit ' || i AS c02, "
                  "i * 0.25 AS c03, 'receiver' AS c04, i % 255 AS c05, 'sensor value' AS c06, "
                  "to_hex(i) AS c07, i * 7 AS c08, 'north wing' AS c09, i / 3.0 AS c10, "
                  "'ok' AS c11, now()::timestamp(0) AS c12 FROM generate_series(1, " +
                  std::to_string(largest) + ") AS i") ||
        // Smaller loads read only their rows instead of sorting the whole table.
        !db.query("CREATE INDEX ON bench_rows (c01)") || !db.query("VACUUM ANALYZE bench_rows")) {
        std::fprintf(stderr, "could not reach the server or build the table\n");
        return 1;
    }
    db.clearResults();

    // The process id in the name keeps concurrent runs off each other's file.
    const std::string csv =
        (std::filesystem::temp_directory_path() / ("kestodb-bench-" + std::to_string(getpid())))
            .string() +
        ".csv";
    std::printf("12 columns, medians of %d, each load in a fresh process; the machine may be "
                "shared, so compare within this run only\n",
                plan.repeats);
    int status = 0;
    for (const long rows : plan.sizes) {
        Sample sample;
        const std::string count = std::to_string(rows);
        // --no-psqlrc keeps a user's startup file out of the timing; \copy writes CSV to psql's
        // stdout, which runToFile points at the file or /dev/null.
        const std::vector<std::string> copy{
            "psql",   "--no-psqlrc", "--quiet",
            conninfo, "-c",          "\\copy (" + selectOf(rows) + ") to stdout csv"};
        // Per repeat: the COPY load, the row by row load, the floor, then psql twice, each in a
        // process of its own.
        for (int repeat = 0; repeat < plan.repeats; ++repeat) {
            const bench::Figures own =
                bench::measureInChild({"--measure", conninfo, count, "copy"});
            const bench::Figures byRow =
                bench::measureInChild({"--measure", conninfo, count, "by-row"});
            const bench::Figures floor = bench::measureInChild({"--floor", conninfo, count});
            const bench::Run psqlCsv = bench::runToFile(copy, csv);
            const bench::Run psqlNull = bench::runToFile(copy, "/dev/null");
            // A failed child leaves an empty map, caught by a missing key; both loads must also
            // report exactly the rows asked for.
            if (own.count("rows") == 0 || own.at("rows") != rows || byRow.count("rows") == 0 ||
                byRow.at("rows") != rows || floor.count("load") == 0 || !psqlCsv.ok ||
                !psqlNull.ok) {
                std::fprintf(stderr, "a measurement failed at %ld rows\n", rows);
                status = 1;
                continue;
            }
            sample.load.push_back(own.at("load"));
            // process_cpu covers the load alone, unlike the cpu figure measureInChild adds, which
            // counts the whole child and its connection.
            sample.loadCpu.push_back(own.at("process_cpu"));
            sample.loadThreadCpu.push_back(own.at("thread_cpu"));
            sample.floorThreadCpu.push_back(floor.at("thread_cpu"));
            sample.byRow.push_back(byRow.at("load"));
            sample.byRowCpu.push_back(byRow.at("process_cpu"));
            sample.floor.push_back(floor.at("load"));
            sample.psqlCsv.push_back(psqlCsv.seconds);
            sample.psqlNull.push_back(psqlNull.seconds);
            sample.tableBytes.push_back(own.at("table_bytes"));
            sample.peakBytes.push_back(own.at("peak_bytes"));
            sample.peakRss.push_back(own.at("peak_rss_kb"));
            sample.destroy.push_back(own.at("destroy"));
            sample.floorDestroy.push_back(floor.at("destroy"));
            sample.destroyCpu.push_back(own.at("destroy_cpu"));
            sample.floorDestroyCpu.push_back(floor.at("destroy_cpu"));
            sample.floorTableBytes.push_back(floor.at("table_bytes"));
        }
        // A size whose repeats all failed prints nothing, since median would give -1.
        if (!sample.load.empty()) {
            print(rows, sample);
        }
    }
    // The connection that built the table drops it at the end.
    std::remove(csv.c_str());
    db.query("DROP TABLE bench_rows");
    return status;
}
