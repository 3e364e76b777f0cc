// KTableModel::query loading 12-column rows from PostgreSQL against psql's \copy writing the
// same rows as CSV, for several sizes. Each load runs in a fresh process, so its peak memory is
// its own. Usage: kestodb-bench-postgres <conninfo> [--repeats N] [rows ...]
// (default 3 repeats of 10000, 100000 and 1000000 rows; medians are printed).
// run-postgres-bench.sh starts a throwaway cluster and runs this against it.
#include "BenchSupport.h"

#include <KestoDb/KTableModel.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <kesto/KPsql.h>
#include <map>
#include <string>
#include <vector>

namespace {

std::string selectOf(long rows)
{
    return "SELECT * FROM bench_rows WHERE c01 <= " + std::to_string(rows) + " ORDER BY c01";
}

// The child: one load, with its time, the table's own heap bytes and the process's peak.
int measureLoad(const std::string& conninfo, long rows)
{
    kesto::KPsql db;
    if (!db.connect(conninfo)) {
        return 1;
    }
    kesto::KTableModel table;
    table.attachDbms(&db);
    const long rssStart = bench::statusKilobytes("VmRSS");
    const double heapStart = bench::heapBytes();
    const auto start = std::chrono::steady_clock::now();
    if (!table.query(selectOf(rows))) {
        return 1;
    }
    bench::report(
        {{"load", bench::secondsSince(start)},
         {"table_bytes", bench::heapBytes() - heapStart},
         {"peak_bytes", 1024.0 * static_cast<double>(bench::statusKilobytes("VmHWM") - rssStart)},
         {"rows", static_cast<double>(table.rowCount())}});
    db.close();
    return 0;
}

// The child: the same number of records of twelve short fields built without any database,
// the floor that one map per row sets for any load into the table.
int measureFloor(long rows)
{
    static const char* const columns[] = {"c01", "c02", "c03", "c04", "c05", "c06",
                                          "c07", "c08", "c09", "c10", "c11", "c12"};
    kesto::KTableModel table;
    const auto start = std::chrono::steady_clock::now();
    for (long row = 1; row <= rows; ++row) {
        std::map<std::string, std::string> values;
        const std::string text = std::to_string(row);
        for (const char* column : columns) {
            values.emplace_hint(values.end(), column, text);
        }
        table.addRecord(kesto::KRecord(std::move(values)));
    }
    bench::report(
        {{"build", bench::secondsSince(start)}, {"rows", static_cast<double>(table.rowCount())}});
    return 0;
}

struct Sample
{
    std::vector<double> load, loadHugePages, psql, floor, tableBytes, peakBytes, peakRss;
};

void print(long rows, const Sample& sample)
{
    const double ours = bench::median(sample.load);
    const double psql = bench::median(sample.psql);
    const double table = bench::median(sample.tableBytes);
    const double peak = bench::median(sample.peakBytes);
    std::printf("%ld rows:\n", rows);
    std::printf("  KTableModel::query %8.3f s   psql \\copy to CSV %8.3f s   ratio %.2f, goal <= "
                "1.5\n",
                ours, psql, ours / psql);
    const double huge = bench::median(sample.loadHugePages);
    std::printf("  the same, heap on huge pages (GLIBC_TUNABLES=glibc.malloc.hugetlb=1) %8.3f s   "
                "ratio %.2f\n",
                huge, huge / psql);
    const double floor = bench::median(sample.floor);
    std::printf("  the same records built without a database %8.3f s   floor ratio to psql %.2f, "
                "ours to the floor %.2f\n",
                floor, floor / psql, ours / floor);
    std::printf("  peak above start %.0f MB, table %.0f MB: ratio %.3f, goal <= 1.1; peak RSS "
                "%.0f MB\n",
                peak / 1048576, table / 1048576, peak / table,
                bench::median(sample.peakRss) / 1024);
    std::printf("  per row: %.2f us, table %.0f B, peak above start %.0f B\n", 1e6 * ours / rows,
                table / rows, peak / rows);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--measure") == 0) {
        return measureLoad(argv[2], std::atol(argv[3]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--floor") == 0) {
        return measureFloor(std::atol(argv[2]));
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <conninfo> [--repeats N] [rows ...]\n", argv[0]);
        return 2;
    }
    const std::string conninfo = argv[1];
    const bench::Plan plan = bench::planOf(argc, argv, 2);
    const long largest = *std::max_element(plan.sizes.begin(), plan.sizes.end());
    kesto::KPsql db;
    if (!db.connect(conninfo) ||
        !db.query("SET client_min_messages TO warning; DROP TABLE IF EXISTS bench_rows; "
                  "CREATE TABLE bench_rows AS SELECT i AS c01, 'unit ' || i AS c02, "
                  "i * 0.25 AS c03, 'receiver' AS c04, i % 255 AS c05, 'sensor value' AS c06, "
                  "to_hex(i) AS c07, i * 7 AS c08, 'north wing' AS c09, i / 3.0 AS c10, "
                  "'ok' AS c11, now()::timestamp(0) AS c12 FROM generate_series(1, " +
                  std::to_string(largest) + ") AS i") ||
        !db.query("VACUUM ANALYZE bench_rows")) {
        std::fprintf(stderr, "could not reach the server or build the table\n");
        return 1;
    }
    db.clearResults();

    const std::string csv =
        (std::filesystem::temp_directory_path() / ("kestodb-bench-" + std::to_string(getpid())))
            .string() +
        ".csv";
    std::printf("12 columns, medians of %d, each load in a fresh process\n", plan.repeats);
    int status = 0;
    for (const long rows : plan.sizes) {
        Sample sample;
        for (int repeat = 0; repeat < plan.repeats; ++repeat) {
            const bench::Figures own =
                bench::measureInChild({"--measure", conninfo, std::to_string(rows)});
            const bench::Figures huge = bench::measureInChild(
                {"--measure", conninfo, std::to_string(rows)}, bench::hugePageHeap);
            const bench::Figures floor = bench::measureInChild({"--floor", std::to_string(rows)});
            const bench::Run psql =
                bench::runToFile({"psql", "--no-psqlrc", "--quiet", conninfo, "-c",
                                  "\\copy (" + selectOf(rows) + ") to stdout csv"},
                                 csv);
            if (own.count("rows") == 0 || own.at("rows") != rows || huge.count("load") == 0 ||
                floor.count("build") == 0 || !psql.ok) {
                std::fprintf(stderr, "a measurement failed at %ld rows\n", rows);
                status = 1;
                continue;
            }
            sample.load.push_back(own.at("load"));
            sample.loadHugePages.push_back(huge.at("load"));
            sample.tableBytes.push_back(own.at("table_bytes"));
            sample.peakBytes.push_back(own.at("peak_bytes"));
            sample.peakRss.push_back(own.at("peak_rss_kb"));
            sample.psql.push_back(psql.seconds);
            sample.floor.push_back(floor.at("build"));
        }
        if (!sample.load.empty()) {
            print(rows, sample);
        }
    }
    std::remove(csv.c_str());
    db.query("DROP TABLE bench_rows");
    db.close();
    return status;
}
