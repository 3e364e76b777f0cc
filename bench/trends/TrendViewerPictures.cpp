// The pictures of trelvo-trends in docs/: the viewer on a log of 255 units, showing 3 of them
// and then all 255, drawn on the offscreen platform and saved as PNG.
//
// trelvo-trend-viewer-pictures FOLDER

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QTemporaryDir>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/trends/ReadingLogFeed.h>
#include <Trelvo/trends/TrendViewer.h>
#include <Trelvo/trends/TrendWidget.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr unsigned int units = 255;
constexpr int readings = 720;

// Two hours of readings, ten seconds apart, each unit on its own slow wave.
bool makeLog(const std::string& path)
{
    trelvo::ReadingDatabase database;
    std::string error;
    if (!database.open(path, true, error))
        return false;
    const auto end = std::chrono::floor<std::chrono::minutes>(trelvo::TimeStamp::readingNow());
    std::vector<trelvo::UnitReading> batch;
    for (int step = 0; step < readings; ++step)
        for (unsigned int unit = 1; unit <= units; ++unit) {
            trelvo::UnitReading reading;
            reading.time = end - std::chrono::seconds(10 * (readings - step));
            reading.station = "plant";
            reading.port = "COM3";
            reading.unit = unit;
            reading.configuration = {3, 50, 80, 750};
            const double phase = step / 60.0 + unit * 0.7;
            for (std::size_t sensor = 0; sensor < 4; ++sensor) {
                const int value = static_cast<int>(2000 + 300 * sensor + 250 * std::sin(phase) +
                                                   40 * std::sin(phase * 7 + sensor));
                reading.sensors[sensor] = value;
                reading.averages[sensor] =
                    static_cast<int>(2000 + 300 * sensor + 250 * std::sin(phase - 0.2));
            }
            batch.push_back(reading);
        }
    return database.write(batch);
}

bool picture(const std::string& log, const QList<unsigned int>& shown, const QString& path)
{
    auto feed = std::make_unique<trelvo::ReadingLogFeed>();
    std::string error;
    if (!feed->open(log, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    trelvo::TrendViewer viewer(std::move(feed), "/var/lib/trelvo/readings.sqlite");
    viewer.resize(1280, 800);
    viewer.choose("plant", "COM3", shown);
    viewer.show();
    QApplication::processEvents();
    viewer.trend()->refresh();
    QApplication::processEvents();
    return viewer.grab().save(path, "PNG");
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: trelvo-trend-viewer-pictures FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir temp;
    const std::string log = temp.filePath("readings.sqlite").toStdString();
    if (!makeLog(log))
        return 1;
    QList<unsigned int> all;
    for (unsigned int unit = 1; unit <= units; ++unit)
        all << unit;
    return picture(log, {1, 2, 3}, folder.filePath("trelvo-trends-3-units.png")) &&
                   picture(log, all, folder.filePath("trelvo-trends-255-units.png"))
               ? 0
               : 1;
}
