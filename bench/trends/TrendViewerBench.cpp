// trelvo-trends on a large reading log, side by side in one run with the database's own client
// (sqlite3, psql) running the very statement the viewer reduces the chart's range with:
// the time to the first chart (the newest day of one unit), a zoom and a pan redraw, the CPU
// spent following a log nobody writes, and the process's peak memory. Medians of three runs.
//
// trelvo-bench-trend-viewer [rows] [postgresql://...]
//   rows: readings of four units a second apart (default 10000000); with a server target the
//   same rows go into its readings table too (dropped and made anew).
// TRELVO_BENCH_FOLDER=folder keeps the SQLite log there; a log already there is used as it is,
// and so is the server's table, as made by the same earlier run (for trying changes quickly).

#include <QApplication>
#include <QChart>
#include <QDateTimeAxis>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/trends/ReadingLogFeed.h>
#include <Trelvo/trends/TrendViewer.h>
#include <Trelvo/trends/TrendWidget.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <kesto/KPsql.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int runs = 3;
constexpr int units = 4;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long statusKilobytes(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').front().toLong();
    return -1;
}

// The rows as SQL makes them: row n is unit n % 4 + 1 at second n / 4 before now.
std::string generatedRows(bool server, long rows, long long firstSecond)
{
    const std::string n = server ? "n::bigint" : "value";
    const std::string second = std::to_string(firstSecond) + " + " + n + " / 4";
    const std::string time =
        server ? "to_timestamp(" + second + ")"
               : "strftime('%Y-%m-%dT%H:%M:%S', " + second + ", 'unixepoch') || '.000000Z'";
    const std::string value = "(2000 + (" + n + " * 7919) % 1000)";
    const std::string values = "SELECT " + time + ", 'bench', 'COM3', " + n + " % 4 + 1, 3, 50, " +
                               "80, 750, " + value + ", " + value + " + 10, " + value + " + 20, " +
                               value + " + 30, " + value + " / 2, " + value + " / 2, " + value +
                               " / 2, " + value + " / 2, 1, 0, 0, 0";
    return server ? values + " FROM generate_series(0, " + std::to_string(rows - 1) + ") n"
                  : "WITH RECURSIVE s(value) AS (SELECT 0 UNION ALL SELECT value + 1 FROM s "
                    "WHERE value < " +
                        std::to_string(rows - 1) + ") " + values + " FROM s";
}

// The readings table made by the readings library, filled by the database itself.
bool makeLog(const std::string& target, long rows)
{
    const bool server = trelvo::ReadingDatabase::isServerTarget(target);
    if (server) {
        kesto::KPsql connection;
        if (!connection.connect(target) ||
            !connection.query("SET client_min_messages TO warning; DROP TABLE IF EXISTS readings"))
            return false;
    }
    {
        trelvo::ReadingDatabase database;
        std::string error;
        if (!database.open(target, true, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
    }
    const long long firstSecond = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count() -
                                  rows / units;
    const std::string insert =
        "INSERT INTO readings (time, station, port, unit, scale, \"offset\", "
        "pulsewidth, deadtime, sensor0, sensor1, sensor2, sensor3, "
        "sensor0avg, sensor1avg, sensor2avg, sensor3avg, online, answers, "
        "retries, timeouts) " +
        generatedRows(server, rows, firstSecond);
    QProcess client;
    if (server)
        client.start("psql", {QString::fromStdString(target), "-q", "-v", "ON_ERROR_STOP=1", "-c",
                              QString::fromStdString(insert + "; ANALYZE readings")});
    else
        client.start("sqlite3", {QString::fromStdString(target), QString::fromStdString(insert)});
    if (!client.waitForFinished(3600 * 1000) || client.exitCode() != 0) {
        std::fprintf(stderr, "the log was not filled: %s\n", client.readAllStandardError().data());
        return false;
    }
    return true;
}

// The statement with its values written in, as the database's own client takes it.
std::string literalStatement(const std::string& sql, const std::vector<std::string>& values,
                             bool server)
{
    std::string statement;
    std::size_t next = 0;
    for (std::size_t at = 0; at < sql.size(); ++at) {
        const bool placeholder = server ? sql[at] == '$' : sql[at] == '?';
        if (!placeholder) {
            statement += sql[at];
            continue;
        }
        std::size_t index = next++;
        if (server) {
            const std::size_t end = sql.find_first_not_of("0123456789", at + 1);
            index = std::stoul(sql.substr(at + 1, end - at - 1)) - 1;
            at = end - 1;
        }
        std::string quoted = "'";
        for (const char c : values.at(index))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        statement += quoted + "'";
    }
    return statement;
}

struct Figures
{
    double client = 0;
    double firstChart = 0;
    double zoom = 0;
    double pan = 0;
    // The viewer's own CPU in each (a file's queries included, a server's not), which a busy
    // machine inflates less than the time.
    double zoomCpu = 0;
    double panCpu = 0;
    // A repaint alone, which every redraw includes.
    double paint = 0;
    long points = 0;
};

// One run: the client's bucketed query of the newest day, then the viewer to its first chart
// and a zoom and a pan.
bool runOnce(const std::string& target, Figures& figures)
{
    const bool server = trelvo::ReadingDatabase::isServerTarget(target);
    {
        trelvo::ReadingDatabase database;
        std::string error;
        std::optional<std::pair<trelvo::ReadingTime, trelvo::ReadingTime>> span;
        const trelvo::ReadingSelection unit{"bench", "COM3", {1}};
        if (!database.open(target, false, error) || !database.timeSpan(unit, span, error) ||
            !span) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        // The viewer's own range and columns: a day up to the newest reading, 200 slices.
        const auto until = span->second + std::chrono::milliseconds(1);
        const auto since = span->second - std::chrono::hours(24);
        const auto width = std::chrono::milliseconds(24 * 3600 * 1000 / 200 + 1);
        std::vector<std::string> values;
        const std::string sql = literalStatement(
            database.summaryStatement(unit, since, until, width, values), values, server);
        QElapsedTimer clock;
        clock.start();
        QProcess client;
        client.setStandardOutputFile(QProcess::nullDevice());
        // In the viewer's session, which compiles nothing to machine code.
        if (server)
            client.start("psql", {QString::fromStdString(target), "-q", "-c", "SET jit TO off",
                                  "-c", QString::fromStdString(sql)});
        else
            client.start("sqlite3", {QString::fromStdString(target), QString::fromStdString(sql)});
        if (!client.waitForFinished(600000) || client.exitCode() != 0) {
            std::fprintf(stderr, "the client's query failed\n");
            return false;
        }
        figures.client = clock.nsecsElapsed() / 1e9;
    }

    QElapsedTimer clock;
    clock.start();
    auto feed = std::make_unique<trelvo::ReadingLogFeed>();
    std::string error;
    if (!feed->open(target, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    trelvo::TrendViewer viewer(std::move(feed), "log");
    viewer.resize(1366, 768);
    viewer.show();
    viewer.repaint();
    figures.firstChart = clock.nsecsElapsed() / 1e9;
    figures.points = long(viewer.trend()->chart()->series().front()->property("count").toInt());

    // The redraw a zoom or a pan brings: the range asked again, then painted.
    const auto timed = [&viewer](const auto& move, double* cpu = nullptr) {
        QElapsedTimer redraw;
        const double cpuStart = cpuSeconds();
        redraw.start();
        move(viewer.trend()->chart());
        QApplication::processEvents();
        viewer.repaint();
        if (cpu != nullptr)
            *cpu = cpuSeconds() - cpuStart;
        return redraw.nsecsElapsed() / 1e9;
    };
    figures.zoom = timed([](QChart* chart) { chart->zoom(4); }, &figures.zoomCpu);
    figures.pan = timed([](QChart* chart) { chart->scroll(-chart->plotArea().width() / 2, 0); },
                        &figures.panCpu);
    figures.paint = timed([](QChart*) {});
    return true;
}

// The process's CPU while the viewer follows a log nobody writes.
double idleShare(const std::string& target, int seconds)
{
    auto feed = std::make_unique<trelvo::ReadingLogFeed>();
    std::string error;
    if (!feed->open(target, error))
        return -1;
    trelvo::TrendViewer viewer(std::move(feed), "log");
    viewer.resize(1366, 768);
    viewer.show();
    QApplication::processEvents();
    const double start = cpuSeconds();
    QTimer::singleShot(seconds * 1000, qApp, &QApplication::quit);
    QApplication::exec();
    return (cpuSeconds() - start) / seconds;
}

void report(const char* kind, const char* client, const std::string& target, long rows)
{
    std::vector<Figures> all(runs);
    for (Figures& figures : all)
        if (!runOnce(target, figures))
            return;
    const auto med = [&all](double Figures::*field) {
        std::vector<double> values;
        for (const Figures& figures : all)
            values.push_back(figures.*field);
        return median(values);
    };
    const double clientSeconds = med(&Figures::client);
    const double first = med(&Figures::firstChart);
    std::printf("%ld rows of %d units, %s (medians of %d)\n", rows, units, kind, runs);
    std::printf("  %-40s %8.3f s\n", (std::string(client) + ", the same bucketed query").c_str(),
                clientSeconds);
    std::printf("  %-40s %8.3f s = %.2fx %s (goal <= 1 s, <= 1.2x)\n",
                "trelvo-trends, to the first chart", first, first / clientSeconds, client);
    std::printf("  %-40s %8.3f s / %.3f s (goal <= 0.150 s), of which painting %.3f s\n",
                "zoom / pan redraw", med(&Figures::zoom), med(&Figures::pan), med(&Figures::paint));
    std::printf("  %-40s %8.3f s / %.3f s\n", "CPU of the viewer in the zoom / pan",
                med(&Figures::zoomCpu), med(&Figures::panCpu));
    const int idleSeconds = qEnvironmentVariableIntValue("TRELVO_BENCH_IDLE_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("TRELVO_BENCH_IDLE_SECONDS")
                                : 60;
    std::printf("  %-40s %8.3f %% of a core over %d s (goal <= 0.5 %%)\n", "following the idle log",
                100 * idleShare(target, idleSeconds), idleSeconds);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const long rows = argc > 1 ? std::stol(argv[1]) : 10000000;
    const std::string server = argc > 2 ? argv[2] : std::string();
    QTemporaryDir temporary;
    const QString kept = qEnvironmentVariable("TRELVO_BENCH_FOLDER");
    const std::string file =
        (kept.isEmpty() ? temporary.filePath("log.sqlite") : kept + "/log.sqlite").toStdString();
    const bool made = !kept.isEmpty() && QFile::exists(QString::fromStdString(file));

    QElapsedTimer making;
    making.start();
    if (!made && (!makeLog(file, rows) || (!server.empty() && !makeLog(server, rows))))
        return 1;
    std::printf("logs made in %.0f s; peak memory so far %ld kB\n", making.elapsed() / 1e3,
                statusKilobytes("VmHWM:"));
    report("SQLite file", "sqlite3", file, rows);
    if (!server.empty())
        report("PostgreSQL server", "psql", server, rows);
    std::printf("peak memory of the process: %ld kB (goal <= 80 MB, flat over row counts)\n",
                statusKilobytes("VmHWM:"));
    return 0;
}
