// KTableModel::query loading 100,000 rows of 12 columns from PostgreSQL against psql copying
// the same rows to CSV, and the peak memory per loaded row.
// Usage: kestodb-bench-postgres <conninfo> [rows]; run-postgres-bench.sh starts a cluster.
#include "BenchSupport.h"

#include <KestoDb/KTableModel.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <kesto/KPsql.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <conninfo> [rows]\n", argv[0]);
        return 2;
    }
    const std::string conninfo = argv[1];
    const long rows = argc > 2 ? std::atol(argv[2]) : 100000;
    kesto::KPsql db;
    if (!db.connect(conninfo) ||
        !db.query("DROP TABLE IF EXISTS bench_rows; "
                  "CREATE TABLE bench_rows AS SELECT i AS c01, 'unit ' || i AS c02, "
                  "i * 0.25 AS c03, 'receiver' AS c04, i % 255 AS c05, 'sensor value' AS c06, "
                  "to_hex(i) AS c07, i * 7 AS c08, 'north wing' AS c09, i / 3.0 AS c10, "
                  "'ok' AS c11, now()::timestamp(0) AS c12 FROM generate_series(1, " +
                  std::to_string(rows) + ") AS i")) {
        std::fprintf(stderr, "could not reach the server or build the table\n");
        return 1;
    }
    const std::string select = "SELECT * FROM bench_rows ORDER BY c01";

    kesto::KTableModel table;
    table.attachDbms(&db);
    const long rssBefore = bench::statusKilobytes("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = table.query(select);
    const double own = bench::secondsSince(start);
    const long peak = bench::statusKilobytes("VmHWM");
    const long rssAfter = bench::statusKilobytes("VmRSS");

    std::string csv =
        (std::filesystem::temp_directory_path() / ("kestodb-bench-" + std::to_string(getpid())))
            .string() +
        ".csv";
    const double psql = bench::runToFile(
        {"psql", "--no-psqlrc", "--quiet", conninfo, "-c", "COPY (" + select + ") TO STDOUT CSV"},
        csv);
    std::printf("rows %ld (loaded %ld), 12 columns\n", rows, table.rowCount());
    std::printf("KTableModel::query  %.3f s\n", own);
    std::printf("psql COPY to CSV    %.3f s  %ld bytes\n", psql, bench::fileSize(csv));
    std::printf("time ratio query / psql: %.2f\n", psql > 0 ? own / psql : -1.0);
    std::printf("peak memory above start: %ld kB, %.0f bytes per row (table alone %.0f)\n",
                peak - rssBefore, 1024.0 * static_cast<double>(peak - rssBefore) / rows,
                1024.0 * static_cast<double>(rssAfter - rssBefore) / rows);
    std::remove(csv.c_str());
    db.query("DROP TABLE bench_rows");
    db.close();
    return loaded && psql > 0 ? 0 : 1;
}
