// SQLite -> KTableModel -> exportCsv against the sqlite3 shell writing the same rows as CSV, for
// 12-column tables of several sizes: the table loaded by KTableModel::query (one thread steps,
// this one builds) and, side by side, row by row through getNextResult in one thread. Each
// measurement of ours runs in a fresh process, so its peak memory is its own. Usage:
// kestodb-bench-csv [--repeats N] [rows ...] (default 3 repeats of 10000, 100000 and 1000000 rows;
// medians are printed).
#include "BenchSupport.h"

#include <KestoDb/KSqLite.h>
#include <KestoDb/KTableModel.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <kesto/KOwnedConnection.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Fills table t with rows numbered 1 to rows, each column derived from i: for i = 10, c01 is 10,
// c02 'unit 10', c03 2.5, c07 '0000000a' and c08 70. exec runs only if open succeeded; false from
// either abandons the run.
bool buildSource(const std::string& dbPath, long rows)
{
    kesto::KOwnedConnection<kesto::KSqLite> db;
    return db->open(dbPath.c_str(), true) &&
           db->exec("CREATE TABLE t (c01 INTEGER, c02 TEXT, c03 REAL, c04 TEXT, c05 INTEGER, "
                    "c06 TEXT, c07 TEXT, c08 INTEGER, c09 TEXT, c10 REAL, c11 TEXT, c12 TEXT);"
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                    std::to_string(rows) +
                    ") INSERT INTO t SELECT i, 'unit ' || i, i * 0.25, 'receiver', i % 255, "
                    "'sensor value', printf('%08x', i), i * 7, 'north wing', i / 3.0, "
                    "'ok', '2026-12-17 02:00:00' FROM n;");
}

// The child: fills a table from the database file, then exports it.
int measureLoadAndExport(const std::string& dbPath, std::string csvPath, bool oneThread)
{
    // Taken before the connection or table exist, so table_bytes is the heap the load adds and
    // peak_bytes the resident peak above this point.
    const long rssStart = bench::statusKilobytes("VmRSS");
    const double heapStart = bench::heapBytes();
    const double threadStart = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processStart = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    // Declared outside the block so the table outlives the connection that fills it.
    kesto::KTableModel table;
    {
        // Closed within the load's time, as a program that loads and lets go would.
        kesto::KOwnedConnection<kesto::KSqLite> db;
        if (!db->open(dbPath.c_str(), false)) {
            return 1;
        }
        if (oneThread) {
            // Each row getNextResult fills is moved into its record rather than copied; the
            // results are cleared once the rows run out.
            std::map<std::string, std::string> row;
            if (!db->query("SELECT * FROM t")) {
                return 1;
            }
            while (db->getNextResult(&row)) {
                table.addRecord(kesto::KRecord(std::move(row)));
            }
            db->clearResults();
        } else if (!table.query(*db, "SELECT * FROM t")) {
            return 1;
        }
    }
    // Read after the block, so the load's time includes closing the connection.
    const double load = bench::secondsSince(start);
    // The connection is gone by now, so only the table's heap is left in the delta.
    const double tableBytes = bench::heapBytes() - heapStart;
    const auto exportStart = std::chrono::steady_clock::now();
    if (!table.exportCsv(csvPath, false)) {
        return 1;
    }
    // This thread built every record and wrote the file: the work a core of its own would take.
    const double threadCpu = bench::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadStart;
    // Process CPU less this thread's is what the other threads used: 1.5 s for the process and 1.0
    // s here give a reader_cpu of 0.5 s.
    const double processCpu = bench::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart;
    // The parent has pointed stdout at a file. peak_bytes turns kB into bytes: a VmHWM of 120000
    // over a start of 20000 reports 102400000.
    bench::report(
        {{"load", load},
         {"export", bench::secondsSince(exportStart)},
         {"table_bytes", tableBytes},
         {"thread_cpu", threadCpu},
         {"reader_cpu", processCpu - threadCpu},
         {"peak_bytes", 1024.0 * static_cast<double>(bench::statusKilobytes("VmHWM") - rssStart)},
         {"rows", static_cast<double>(table.rowCount())}});
    return 0;
}

// Medians of one size's repeats.
struct Sample
{
    // One entry per successful repeat in each vector; print takes their medians.
    std::vector<double> load, exportOnly, cpu, threadCpu, readerCpu, oneThread, oneThreadCpu, shell,
        shellCpu, tableBytes, peakBytes, peakRss, shellPeakRss;
};

void print(long rows, const Sample& sample)
{
    // A sum of two medians, not the median of each run's sum, so it may match no single run.
    const double ours = bench::median(sample.load) + bench::median(sample.exportOnly);
    const double cpu = bench::median(sample.cpu);
    const double shell = bench::median(sample.shell);
    const double shellCpu = bench::median(sample.shellCpu);
    const double exportOnly = bench::median(sample.exportOnly);
    const double table = bench::median(sample.tableBytes);
    const double peak = bench::median(sample.peakBytes);
    std::printf("%ld rows:\n", rows);
    std::printf("  SQLite -> table -> exportCsv %8.3f s (CPU %.3f)  sqlite3 -csv %8.3f s (CPU "
                "%.3f)  ratio %.2f (CPU %.2f), goal <= 1.2\n",
                ours, cpu, shell, shellCpu, ours / shell, cpu / shellCpu);
    // With a core per thread the busier thread bounds the wall time, so the larger CPU figure is
    // set against sqlite3's: 0.8 s and 0.5 s against 1.0 s print 0.80.
    const double threadCpu = bench::median(sample.threadCpu);
    const double readerCpu = bench::median(sample.readerCpu);
    std::printf("  CPU of the thread that builds and exports %.3f s, of the reading thread %.3f s: "
                "the larger to sqlite3's CPU %.2f (what ours takes with a core per thread)\n",
                threadCpu, readerCpu, std::max(threadCpu, readerCpu) / shellCpu);
    // Unlike ours, this sums each run's load and export before the median is taken.
    const double one = bench::median(sample.oneThread);
    std::printf("  the same row by row in one thread %8.3f s (CPU %.3f)  ratio %.2f; ours to it "
                "%.2f\n",
                one, bench::median(sample.oneThreadCpu), one / shell, ours / one);
    std::printf("  exportCsv alone              %8.3f s               sqlite3 -csv %8.3f s       "
                "        ratio %.2f, goal <= 0.3\n",
                exportOnly, shell, exportOnly / shell);
    // 2.0 s over 1000000 rows prints 2.00 us per row. Peak RSS figures are in kB, so dividing by
    // 1024 gives MB.
    std::printf("  per row: %.2f us, table %.0f B, peak above start %.0f B (%.2f x table); peak "
                "RSS ours %.0f MB, sqlite3 %.0f MB\n",
                1e6 * ours / rows, table / rows, peak / rows, peak / table,
                bench::median(sample.peakRss) / 1024, bench::median(sample.shellPeakRss) / 1024);
    std::fflush(stdout);
}

} // namespace

// Exactly four arguments after "--measure" make this a measuring child: database, CSV path, and
// "one-thread" or, for any other word, the KTableModel::query path.
int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0) {
        return measureLoadAndExport(argv[2], argv[3], std::strcmp(argv[4], "one-thread") == 0);
    }
    const bench::Plan plan = bench::planOf(argc, argv, 1);
    // mkdtemp rewrites the X's in the string's own buffer, which then holds the real folder name.
    std::string folder = (std::filesystem::temp_directory_path() / "kestodb-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string ownCsv = folder + "/own.csv";
    const std::string shellCsv = folder + "/shell.csv";

    std::printf("12 columns, medians of %d, each measurement in a fresh process\n", plan.repeats);
    int status = 0;
    for (const long rows : plan.sizes) {
        // One database per size, removed once its repeats end, so only one is on disk at a time.
        const std::string dbPath = folder + "/bench-" + std::to_string(rows) + ".sqlite";
        if (!buildSource(dbPath, rows)) {
            std::fprintf(stderr, "could not build the source table\n");
            return 1;
        }
        Sample sample;
        // Per repeat, the query child, the one-thread child and the sqlite3 shell read the same
        // file one after another.
        for (int repeat = 0; repeat < plan.repeats; ++repeat) {
            const bench::Figures own =
                bench::measureInChild({"--measure", dbPath, ownCsv, "parallel"});
            const bench::Figures one =
                bench::measureInChild({"--measure", dbPath, ownCsv, "one-thread"});
            const bench::Run shell = bench::runToFile(
                {"sqlite3", "-csv", "-header", dbPath, "SELECT * FROM t"}, shellCsv);
            // A failed child returns an empty map, caught by the missing keys, and ours must
            // report exactly the rows asked for. The repeat is dropped and the exit status becomes
            // 1; later repeats still run.
            if (own.count("rows") == 0 || own.at("rows") != rows || one.count("load") == 0 ||
                !shell.ok) {
                std::fprintf(stderr, "a measurement failed at %ld rows\n", rows);
                status = 1;
                continue;
            }
            sample.load.push_back(own.at("load"));
            sample.exportOnly.push_back(own.at("export"));
            sample.cpu.push_back(own.at("cpu"));
            sample.threadCpu.push_back(own.at("thread_cpu"));
            sample.readerCpu.push_back(own.at("reader_cpu"));
            sample.oneThread.push_back(one.at("load") + one.at("export"));
            sample.oneThreadCpu.push_back(one.at("cpu"));
            sample.tableBytes.push_back(own.at("table_bytes"));
            sample.peakBytes.push_back(own.at("peak_bytes"));
            sample.peakRss.push_back(own.at("peak_rss_kb"));
            sample.shell.push_back(shell.seconds);
            sample.shellCpu.push_back(shell.cpuSeconds);
            sample.shellPeakRss.push_back(static_cast<double>(shell.peakKilobytes));
        }
        // Printed only when a repeat succeeded, as median returns -1 for an empty list.
        if (!sample.load.empty()) {
            print(rows, sample);
        }
        std::filesystem::remove(dbPath);
    }
    // Every run truncates these files, so they hold the last run's output; fileSize gives -1 for
    // one never written.
    std::printf("CSV bytes at the last size: ours %ld, sqlite3 %ld\n", bench::fileSize(ownCsv),
                bench::fileSize(shellCsv));
    std::filesystem::remove_all(folder);
    return status;
}
