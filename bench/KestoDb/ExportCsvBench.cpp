// exportCsv of a 1,000,000-row, 12-column table against the sqlite3 shell writing the same
// rows as CSV. Usage: kestodb-bench-csv [rows] (a scratch folder is made under the temp folder).
#include "BenchSupport.h"

#include <KestoDb/KSqLite.h>
#include <KestoDb/KTableModel.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string folder = (std::filesystem::temp_directory_path() / "kestodb-bench-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dbPath = folder + "/bench.sqlite";
    std::string ownCsv = folder + "/own.csv";
    const std::string shellCsv = folder + "/shell.csv";

    kesto::KSqLite db;
    if (!db.open(dbPath.c_str(), true) ||
        !db.exec("CREATE TABLE t (c01 INTEGER, c02 TEXT, c03 REAL, c04 TEXT, c05 INTEGER, "
                 "c06 TEXT, c07 TEXT, c08 INTEGER, c09 TEXT, c10 REAL, c11 TEXT, c12 TEXT);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(rows) +
                 ") INSERT INTO t SELECT i, 'unit ' || i, i * 0.25, 'receiver', i % 255, "
                 "'sensor value', printf('%08x', i), i * 7, 'north wing', i / 3.0, "
                 "'ok', '2026-12-17 02:00:00' FROM n;")) {
        std::fprintf(stderr, "could not build the source table\n");
        return 1;
    }

    kesto::KTableModel table;
    std::map<std::string, std::string> row;
    db.query("SELECT * FROM t");
    while (db.getNextResult(&row)) {
        kesto::KRecord record;
        for (const auto& [name, value] : row) {
            record.value(&name, &value);
        }
        table.addRecord(&record);
    }
    db.clearResults();
    db.close();

    const auto start = std::chrono::steady_clock::now();
    const bool written = table.exportCsv(ownCsv, false);
    const double own = bench::secondsSince(start);
    const double shell =
        bench::runToFile({"sqlite3", "-csv", "-header", dbPath, "SELECT * FROM t"}, shellCsv);
    std::printf("rows %ld, 12 columns\n", rows);
    std::printf("exportCsv      %.3f s  %ld bytes  %s\n", own, bench::fileSize(ownCsv),
                written ? "ok" : "FAILED");
    std::printf("sqlite3 -csv   %.3f s  %ld bytes\n", shell, bench::fileSize(shellCsv));
    std::printf("time ratio exportCsv / sqlite3: %.2f\n", shell > 0 ? own / shell : -1.0);
    std::filesystem::remove_all(folder);
    return written && shell > 0 ? 0 : 1;
}
