// Usage: logger-upgrade-bench [ROWS (default 3000000)]
// How long a logger takes to bring a readings table of the earlier version (no link columns,
// every register required, millisecond times in SQLite, the plain index, a few readings kept
// twice) of ROWS rows up to date, in an SQLite file and on a PostgreSQL server, against the same
// steps run by the databases' own tools (sqlite3, psql) on a copy of the same table.
#include "LoggerBench.h"

#include <Trelvo/readings/ReadingDatabase.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace loggerbench;

// The twelve register columns of the earlier table. toolSteps compares against the first entry to
// decide where the comma list of ALTER COLUMN clauses starts.
const char* const registers[] = {"scale",      "offset",     "pulsewidth", "deadtime",
                                 "sensor0",    "sensor1",    "sensor2",    "sensor3",
                                 "sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg"};

// Row n, for n from 1 to rows, gets unit n % 32 + 1 (1 to 32) and n % 30000 in every register.
// Copying the first 100 rows again gives the table rows + 100 rows, 100 of them duplicate keys.
// The minimum of 1000 ROWS means there are always 100 rows to copy.
std::string oldTable(bool server, long rows)
{
    std::string columns = server ? "time TIMESTAMPTZ NOT NULL" : "time TEXT NOT NULL";
    columns += ", station TEXT NOT NULL, port TEXT NOT NULL, unit INTEGER NOT NULL";
    std::string values;
    for (const char* name : registers) {
        // Register names are double-quoted because offset is an SQL keyword.
        columns += std::string(", \"") + name + "\" INTEGER NOT NULL";
        values += ", n % 30000";
    }
    // Times step one millisecond a row. In SQLite, %f gives seconds with three decimals, so each
    // text is 24 characters long, as in "…T00:00:00.001Z". That is the length toolSteps looks for.
    const std::string time = server ? "timestamptz '2026-01-01Z' + n * interval '1 millisecond'"
                                    : "strftime('%Y-%m-%dT%H:%M:%f', 1767225600 + n / 1000.0, "
                                      "'unixepoch') || 'Z'";
    // SQLite counts from 1 to rows with a recursive CTE, and PostgreSQL uses generate_series.
    const std::string series = server ? "generate_series(1, " + std::to_string(rows) + ") n"
                                      : "(WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                                        "FROM s WHERE n < " +
                                            std::to_string(rows) + ") SELECT n FROM s)";
    return "CREATE TABLE readings (" + columns + "); INSERT INTO readings SELECT " + time +
           ", 'north', 'COM3', n % 32 + 1" + values + " FROM " + series +
           "; INSERT INTO readings SELECT * FROM readings LIMIT 100; CREATE INDEX "
           "readings_unit_time ON readings (station, port, unit, time);";
}

// The upgrade's steps as an operator would type them.
std::string toolSteps(bool server)
{
    std::string steps;
    for (const char* column : {"online", "answers", "retries", "timeouts"})
        steps += std::string("ALTER TABLE readings ADD COLUMN ") + column +
                 " INTEGER NOT NULL DEFAULT 0; ";
    // Only PostgreSQL drops the NOT NULL from the registers, all in one ALTER TABLE: the first
    // clause follows a space and the rest follow ", ". SQLite rewrites the times instead.
    if (server) {
        steps += "ALTER TABLE readings";
        for (const char* name : registers)
            steps += std::string(name == registers[0] ? " " : ", ") + "ALTER COLUMN \"" + name +
                     "\" DROP NOT NULL";
        steps += "; ";
    } else {
        // Widens millisecond times to microseconds, for example "…:00.001Z" becomes
        // "…:00.001000Z". Times that are not 24 characters long are left as they are.
        steps += "UPDATE readings SET time = substr(time, 1, 23) || '000Z' WHERE length(time) = "
                 "24; ";
    }
    const std::string row = server ? "ctid" : "rowid";
    // Row numbers follow ctid or rowid within each key, so the first copy is kept and later ones
    // go. Here that removes the 100 duplicate rows.
    steps += "DELETE FROM readings WHERE " + row + " IN (SELECT " + row + " FROM (SELECT " + row +
             ", row_number() OVER (PARTITION BY station, port, unit, time ORDER BY " + row +
             ") AS n FROM readings) c WHERE n > 1); ";
    // This must come after the delete, or the unique index cannot be built over the duplicate
    // keys.
    steps += std::string("CREATE UNIQUE INDEX ") + (server ? "CONCURRENTLY " : "") +
             "readings_key ON readings (station, port, unit, time); ";
    // The old index is dropped last, once the unique index on the same columns is in place.
    steps += "DROP INDEX readings_unit_time;";
    return steps;
}

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void run(const std::string& command)
{
    // The command runs through the shell, and any nonzero status throws, which stops the remaining
    // steps.
    if (std::system(command.c_str()) != 0)
        throw Failure("failed: " + command);
}

// Only the open call is timed. The database goes out of scope after the elapsed time is read, so
// closing it is not counted.
double upgradeSeconds(const std::string& target)
{
    trelvo::ReadingDatabase database;
    std::string error;
    const auto start = Clock::now();
    if (!database.open(target, true, error))
        throw Failure(error);
    return seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Argument> arguments = {{"ROWS", 3'000'000, 1000, 100'000'000}};
    if (!readArguments(argc, argv, arguments))
        return 2;
    const auto rows = static_cast<long>(arguments[0].value);
    return runBench("logger-upgrade-bench", [&](BenchFolder& folder, PostgresCluster& cluster) {
        const std::string ours = folder.file("ours.sqlite");
        const std::string tool = folder.file("tool.sqlite");
        // sqlite3 -bail stops at the first failing statement.
        const auto sqliteFile = [&](const std::string& database, const std::string& name,
                                    const std::string& sql) {
            const std::string path = folder.file(name);
            std::ofstream(path) << sql << '\n';
            run("sqlite3 -bail '" + database + "' < '" + path + "'");
        };
        sqliteFile(ours, "file-table.sql", oldTable(false, rows));
        // The copy is taken before the logger touches ours.sqlite, so both upgrades start from the
        // same table.
        run("cp '" + ours + "' '" + tool + "'");
        const double fileOurs = upgradeSeconds(ours);
        // This timing also covers writing the script and starting sqlite3, which the logger's
        // timing does not.
        auto start = Clock::now();
        sqliteFile(tool, "file-steps.sql", toolSteps(false));
        const double fileTool = seconds(start);

        // psql runs a file's statements one by one outside a transaction, as CONCURRENTLY needs.
        const auto psqlFile = [&](const std::string& name, const std::string& sql) {
            const std::string path = folder.file(name);
            std::ofstream(path) << sql << '\n';
            // ON_ERROR_STOP=1 makes psql stop and exit nonzero at the first failing statement.
            run("psql -q -v ON_ERROR_STOP=1 '" + cluster.uri() + "' -f '" + path + "'");
        };
        // Both schemas get an identical readings table, so search_path alone decides which one a
        // session upgrades.
        for (const std::string schema : {"ours", "tool"})
            psqlFile(schema + "-table.sql", "CREATE SCHEMA " + schema + "; SET search_path TO " +
                                                schema + "; " + oldTable(true, rows));
        // %3D is an encoded '=', so the server sets search_path to ours for the logger's session.
        const double serverOurs = upgradeSeconds(cluster.uri() + "&options=-csearch_path%3Dours");
        start = Clock::now();
        // The SET runs in the same psql session as the steps, so they act on the tool schema's
        // table.
        psqlFile("tool-steps.sql", "SET search_path TO tool; " + toolSteps(true));
        const double serverTool = seconds(start);
        std::printf("%ld rows of the earlier version\n", rows);
        // A ratio above 1 means the logger was slower than the same steps typed into the
        // database's own tool.
        std::printf("SQLite      logger %.1f s, sqlite3 the same steps %.1f s: ratio %.2f\n",
                    fileOurs, fileTool, fileOurs / fileTool);
        std::printf("PostgreSQL  logger %.1f s, psql the same steps %.1f s: ratio %.2f\n",
                    serverOurs, serverTool, serverOurs / serverTool);
        std::printf("load average %.2f\n", loadAverage());
        // A failed step throws rather than reaching this line, so returning 0 means every step
        // completed.
        return 0;
    });
}
