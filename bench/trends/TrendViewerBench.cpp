// trelvo-trends opening a log of a million rows: the time from opening the log to the first
// painted chart of one unit, against the sqlite3 program reading the same rows in the same
// order, in one run; then how long a redraw of the whole range takes, thinned for drawing.
//
// trelvo-bench-trend-viewer [rows]   (default 1000000, over four units a second apart)

#include <QApplication>
#include <QChart>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QProcess>
#include <QTemporaryDir>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/trends/TrendViewer.h>
#include <Trelvo/trends/TrendWidget.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// rows readings of four units on one port, a second apart, as a logger keeps them.
bool makeLog(const std::string& path, long rows)
{
    trelvo::ReadingDatabase database;
    std::string error;
    if (!database.open(path, true, error))
        return false;
    const auto start = trelvo::TimeStamp::readingNow() - std::chrono::seconds(rows / 4);
    std::vector<trelvo::UnitReading> batch;
    for (long row = 0; row < rows; ++row) {
        trelvo::UnitReading reading;
        reading.time = start + std::chrono::seconds(row / 4);
        reading.station = "bench";
        reading.port = "COM3";
        reading.unit = static_cast<unsigned int>(row % 4 + 1);
        reading.configuration = {3, 50, 80, 750};
        const int value = static_cast<int>(2000 + (row * 7919) % 1000);
        reading.sensors = {value, value + 10, value + 20, value + 30};
        reading.averages = {value / 2, value / 2, value / 2, value / 2};
        batch.push_back(reading);
        if (batch.size() == 20000 || row + 1 == rows) {
            if (!database.write(batch))
                return false;
            batch.clear();
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const long rows = argc > 1 ? std::stol(argv[1]) : 1000000;
    QTemporaryDir folder;
    const std::string path = folder.filePath("log.sqlite").toStdString();
    if (!makeLog(path, rows)) {
        std::fprintf(stderr, "cannot write the log\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    QProcess sqlite;
    sqlite.setStandardOutputFile(QProcess::nullDevice());
    sqlite.start("sqlite3", {QString::fromStdString(path),
                             "SELECT * FROM readings ORDER BY time, station, port, unit"});
    if (!sqlite.waitForFinished(600000) || sqlite.exitCode() != 0) {
        std::fprintf(stderr, "sqlite3 did not read the log\n");
        return 1;
    }
    const double sqliteSeconds = clock.nsecsElapsed() / 1e9;

    clock.restart();
    auto feed = std::make_unique<trelvo::ReadingLogFeed>();
    std::string error;
    if (!feed->open(path, error) || !feed->read(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const double readSeconds = clock.nsecsElapsed() / 1e9;
    trelvo::TrendViewer viewer(std::move(feed), "log");
    viewer.resize(1366, 768);
    viewer.choose("bench", "COM3", {1});
    viewer.show();
    viewer.repaint();
    const double firstChart = clock.nsecsElapsed() / 1e9;

    clock.restart();
    viewer.choose({}, {}, {1, 2, 3, 4});
    viewer.repaint();
    const double fourUnits = clock.nsecsElapsed() / 1e9;
    const auto* sensor = qobject_cast<QLineSeries*>(viewer.trend()->chart()->series().front());

    std::printf("%ld rows of 4 units in an SQLite log\n", rows);
    std::printf("%-34s %7.2f s\n", "sqlite3 reading them in order", sqliteSeconds);
    std::printf("%-34s %7.2f s (reading %.2f s), %.2fx sqlite3\n", "trelvo-trends: first chart",
                firstChart, readSeconds, firstChart / sqliteSeconds);
    std::printf("%-34s %7.3f s, %lld of %ld points drawn per line\n",
                "redraw with all 4 units (32 lines)", fourUnits,
                static_cast<long long>(sensor->count()), rows / 4);
    return 0;
}
