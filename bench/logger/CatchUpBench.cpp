// Usage: logger-catchup-bench [READINGS (default 200000)]
// How fast a logger catches up after an outage: a spool holding READINGS readings drained by
// the writer (ReadingShipper) into an empty SQLite file and into a PostgreSQL table, against the
// databases' own tools loading the same rows from CSV (sqlite3 .import, psql \copy) into a table
// of the same shape and key. Goal: at least 50,000 readings a second; the ratio to the tool is
// printed beside it.
#include "LoggerBench.h"

#include <Trelvo/readings/ReadingShipper.h>
#include <Trelvo/readings/ReadingSpool.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace loggerbench;
using trelvo::UnitReading;

constexpr double readingsGoal = 50000;

std::vector<UnitReading> readings(std::size_t count)
{
    std::vector<UnitReading> made(count);
    for (std::size_t index = 0; index < count; ++index) {
        UnitReading& reading = made[index];
        reading.time = trelvo::ReadingTime(std::chrono::seconds(1797494400)) +
                       std::chrono::milliseconds(index * 7);
        reading.station = "north";
        reading.port = "/dev/ttyUSB0";
        reading.unit = static_cast<unsigned int>(index % 32 + 1);
        const int base = static_cast<int>(index % 30000);
        reading.configuration = {3, 50, 80, 750};
        reading.sensors = {base, base + 1, base + 2, base + 3};
        reading.averages = {base + 10, base + 11, base + 12, base + 13};
        reading.link = {true, std::nullopt, static_cast<unsigned int>(index), 1, 0};
    }
    return made;
}

// Seconds the writer takes to empty a spool of the readings into target.
double shipSeconds(const BenchFolder& folder, const std::string& target,
                   const std::vector<UnitReading>& kept, const std::string& name)
{
    std::string error;
    auto spool = std::make_shared<trelvo::ReadingSpool>();
    if (!spool->open(folder.file(name + "-spool.sqlite"), target, "north", error))
        throw Failure(error);
    for (const UnitReading& reading : kept)
        if (!spool->add(reading, error))
            throw Failure(error);
    auto database = std::make_unique<trelvo::ReadingDatabase>();
    if (!database->open(target, true, error))
        throw Failure(error);
    trelvo::ReadingShipper::Settings settings;
    const auto start = Clock::now();
    trelvo::ReadingShipper shipper(spool, std::move(database), target, settings);
    while (shipper.status().shipped < kept.size()) {
        if (shipper.status().permanentFailure)
            throw Failure(*shipper.status().permanentFailure);
        pauseUntil(Clock::now() + std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    shipper.stop(Clock::now() + std::chrono::seconds(5));
    return seconds;
}

// The same rows as CSV, in the table's column order.
std::string writeCsv(const BenchFolder& folder, const std::vector<UnitReading>& kept)
{
    const std::string path = folder.file("readings.csv");
    std::ofstream csv(path);
    for (const UnitReading& reading : kept) {
        csv << trelvo::TimeStamp::iso8601Microseconds(reading.time) << ',' << reading.station << ','
            << reading.port << ',' << reading.unit;
        for (std::size_t index = 0; index < 4; ++index)
            csv << ',' << reading.configuration[index] << ',' << reading.sensors[index] << ','
                << reading.averages[index];
        csv << ",1," << reading.link.answers << ",1,0\n";
    }
    return path;
}

double toolSeconds(const std::string& command)
{
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0)
        throw Failure("failed: " + command);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Argument> arguments = {{"READINGS", 200000, 1000, 50'000'000}};
    if (!readArguments(argc, argv, arguments))
        return 2;
    const auto count = static_cast<std::size_t>(arguments[0].value);
    return runBench("logger-catchup-bench", [&](BenchFolder& folder, PostgresCluster& cluster) {
        const std::vector<UnitReading> kept = readings(count);
        const std::string csv = writeCsv(folder, kept);
        // Made by the logger, so that the tools load into the very same shape and key.
        const std::string file = folder.file("plant.sqlite");
        const std::string toolFile = folder.file("tool.sqlite");
        std::string error;
        for (const std::string& target : {toolFile, cluster.uri()}) {
            trelvo::ReadingDatabase made;
            if (!made.open(target, true, error))
                throw Failure(error);
        }
        const double fileSeconds = shipSeconds(folder, file, kept, "file");
        const double sqliteSeconds = toolSeconds(
            "sqlite3 '" + toolFile + "' -cmd '.mode csv' '.import " + csv + " readings'");
        const double serverSeconds = shipSeconds(folder, cluster.uri(), kept, "server");
        toolSeconds("psql -q '" + cluster.uri() + "' -c 'TRUNCATE readings'");
        const double psqlSeconds = toolSeconds("psql -q '" + cluster.uri() + "' -c \"\\copy " +
                                               "readings FROM '" + csv + "' WITH (FORMAT csv)\"");
        int failures = 0;
        for (const auto& [name, ours, tool, anchor] :
             {std::tuple("SQLite", fileSeconds, sqliteSeconds, "sqlite3 .import"),
              std::tuple("PostgreSQL", serverSeconds, psqlSeconds, "psql \\copy")}) {
            const double rate = static_cast<double>(count) / ours;
            std::printf("%-10s %zu readings: writer %.2f s (%.0f readings/s, goal >= %.0f), %s "
                        "%.2f s: ratio %.2f\n",
                        name, count, ours, rate, readingsGoal, anchor, tool, ours / tool);
            failures += rate < readingsGoal ? 1 : 0;
        }
        std::printf("load average %.2f\n", loadAverage());
        return failures == 0 ? 0 : 1;
    });
}
