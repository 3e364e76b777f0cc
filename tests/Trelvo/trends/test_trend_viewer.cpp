// trelvo-trends' window on a reading log in an SQLite file and on a PostgreSQL server: the
// choices it offers from the log, the rows charted, a fixed time range, the reduction the
// database makes for the chart's columns, zooming in asking again, a pan showing what a
// fresh load shows, and rows a logger adds while the viewer watches.

#include <QChart>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDateTimeEdit>
#include <QLineSeries>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/trends/ReadingLogFeed.h>
#include <Trelvo/trends/TrendViewer.h>
#include <Trelvo/trends/TrendWidget.h>
#include <algorithm>
#include <chrono>
#include <kesto/KPsql.h>
#include <map>
#include <vector>

using std::chrono::seconds;
using trelvo::UnitReading;

namespace {

constexpr const char* schema = "trelvo_trends_test";

// The test's own schema on the cluster the database tests start, made empty.
std::string serverTarget()
{
    const QByteArray socket = qgetenv("KESTODB_PG_SOCKET");
    kesto::KPsql server;
    if (socket.isEmpty() ||
        !server.connect("host=" + socket.toStdString() +
                        " port=54329 user=kesto dbname=postgres") ||
        !server.query(std::string("SET client_min_messages TO warning; DROP SCHEMA IF EXISTS ") +
                      schema + " CASCADE; CREATE SCHEMA " + schema))
        return {};
    server.clearResults();
    server.close();
    return "postgresql://kesto@/postgres?host=" + socket.toStdString() +
           "&port=54329&options=-csearch_path%3D" + schema;
}

UnitReading reading(std::chrono::system_clock::time_point time, const char* station,
                    const char* port, unsigned int unit, int value)
{
    UnitReading kept;
    kept.time = std::chrono::floor<std::chrono::microseconds>(time);
    kept.station = station;
    kept.port = port;
    kept.unit = unit;
    kept.configuration = {3, 50, 80, 750};
    kept.sensors = {value, value + 1, value + 2, value + 3};
    kept.averages = {value / 2, value / 2 + 1, value / 2 + 2, value / 2 + 3};
    return kept;
}

// A logger's writes: rows through the readings library, as poll --db keeps them.
bool log(const std::string& target, const std::vector<UnitReading>& rows)
{
    trelvo::ReadingDatabase database;
    std::string error;
    return database.open(target, true, error) && database.write(rows);
}

qint64 msecs(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

QLineSeries* series(trelvo::TrendViewer& viewer, const QString& name)
{
    for (QAbstractSeries* shown : viewer.trend()->chart()->series())
        if (shown->name() == name)
            return qobject_cast<QLineSeries*>(shown);
    return nullptr;
}

QStringList itemsOf(QComboBox* combo)
{
    QStringList items;
    for (int index = 0; index < combo->count(); ++index)
        items << combo->itemText(index);
    return items;
}

} // namespace

class TestTrendViewer : public QObject
{
    Q_OBJECT

private:
    std::string target(const QString& kind)
    {
        // A file of its own for each test.
        return kind == "sqlite"
                   ? temp.filePath(QString(QTest::currentTestFunction()) + ".sqlite").toStdString()
                   : serverTarget();
    }

    std::unique_ptr<trelvo::TrendViewer> openViewer(const std::string& target)
    {
        auto feed = std::make_unique<trelvo::ReadingLogFeed>();
        std::string error;
        if (!feed->open(target, error))
            qWarning("%s", error.c_str());
        return std::make_unique<trelvo::TrendViewer>(std::move(feed), "log");
    }

    QTemporaryDir temp;
    const std::chrono::system_clock::time_point start =
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()) -
        std::chrono::minutes(10);

private slots:
    void kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("SQLite file") << "sqlite";
        QTest::newRow("PostgreSQL server") << "postgres";
    }

    // The choices are what the log holds; the chosen units' rows are the series' points, and
    // a fixed range shows just that range.
    void chartsChosenUnits_data() { kinds_data(); }

    void chartsChosenUnits()
    {
        QFETCH(QString, kind);
        const std::string logTarget = target(kind);
        QVERIFY2(!logTarget.empty(), "run through ctest, which starts the PostgreSQL cluster");
        std::vector<UnitReading> rows;
        for (int second = 0; second < 50; ++second)
            for (const char* station : {"south", "north"})
                for (unsigned int unit = 1; unit <= 3; ++unit)
                    rows.push_back(reading(start + seconds(second), station,
                                           unit == 3 ? "COM4" : "COM3", unit,
                                           second * 10 + int(unit)));
        QVERIFY(log(logTarget, rows));

        auto viewer = openViewer(logTarget);
        auto* stations = viewer->findChild<QComboBox*>("comboStation");
        auto* ports = viewer->findChild<QComboBox*>("comboPort");
        QCOMPARE(itemsOf(stations), QStringList({"north", "south"}));
        QCOMPARE(itemsOf(ports), QStringList({"COM3", "COM4"}));
        QCOMPARE(viewer->findChild<QListWidget*>("listUnits")->count(), 2);

        // What the log does not hold is told, and the rest is still chosen.
        QCOMPARE(viewer->choose("west", "COM9", {2, 7}),
                 QString("log holds no readings of station west, port COM9, unit 7."));
        QCOMPARE(viewer->trend()->chart()->series().size(), 8);
        QCOMPARE(viewer->choose("south", "COM3", {1, 2}), QString());
        QCOMPARE(viewer->trend()->chart()->series().size(), 16);
        QLineSeries* unit2 = series(*viewer, "Unit 2 Sensor 1");
        QVERIFY(unit2 != nullptr);
        QCOMPARE(unit2->count(), 50);
        for (int second = 0; second < 50; ++second)
            QCOMPARE(unit2->at(second),
                     QPointF(msecs(start + seconds(second)), second * 10 + 2 + 1));

        viewer->findChild<QCheckBox*>("checkFollow")->setChecked(false);
        viewer->findChild<QDateTimeEdit*>("editFrom")
            ->setDateTime(QDateTime::fromMSecsSinceEpoch(msecs(start + seconds(10))));
        viewer->findChild<QDateTimeEdit*>("editTo")->setDateTime(
            QDateTime::fromMSecsSinceEpoch(msecs(start + seconds(20))));
        auto* axis =
            qobject_cast<QDateTimeAxis*>(viewer->trend()->chart()->axes(Qt::Horizontal)[0]);
        QCOMPARE(axis->min().toMSecsSinceEpoch(), msecs(start + seconds(10)));
        QCOMPARE(axis->max().toMSecsSinceEpoch(), msecs(start + seconds(20)));
        QVERIFY(!viewer->trend()->isFollowing());
        // The range's eleven rows and one on each side, so the line reaches the edges.
        QCOMPARE(unit2->count(), 13);
    }

    // The chart's lines come reduced by the database: per column of the range the lowest and
    // the highest value and the last sample, exactly as a reduction of the same rows in
    // memory gives them, rows without registers passed over; the samples just outside the
    // range, the newest sample, the nearest one and the time span come from the log too.
    void reducesByColumn_data() { kinds_data(); }

    void reducesByColumn()
    {
        QFETCH(QString, kind);
        const std::string logTarget = target(kind);
        QVERIFY2(!logTarget.empty(), "run through ctest, which starts the PostgreSQL cluster");
        std::vector<UnitReading> rows;
        for (int second = 0; second < 600; ++second)
            for (unsigned int unit = 1; unit <= 3; ++unit)
                rows.push_back(
                    second == 300
                        ? UnitReading::linkChange(std::chrono::floor<std::chrono::microseconds>(
                                                      start + seconds(second)),
                                                  "north", "COM3", unit, {})
                        : reading(start + seconds(second), "north", "COM3", unit,
                                  (second * 7919 + int(unit) * 13) % 1000));
        // Another port's unit 2, which must not mix in.
        rows.push_back(reading(start + seconds(100), "north", "COM4", 2, 99999));
        QVERIFY(log(logTarget, rows));

        trelvo::ReadingLogFeed feed;
        std::string error;
        QVERIFY2(feed.open(logTarget, error), error.c_str());
        const std::vector<trelvo::TrendSource> sources = {{"north", "COM3", 1},
                                                          {"north", "COM3", 3}};
        const qint64 from = msecs(start + seconds(100)) + 500;
        const qint64 to = msecs(start + seconds(400));
        const int columns = 37;
        const auto lines = feed.lines(sources, from, to, columns);
        QCOMPARE(lines.size(), sources.size());
        const qint64 width = (to - from) / columns + 1;
        for (std::size_t source = 0; source < sources.size(); ++source) {
            std::vector<const UnitReading*> kept;
            for (const UnitReading& row : rows)
                if (row.port == "COM3" && row.unit == sources[source].unit && row.hasRegisters)
                    kept.push_back(&row);
            for (std::size_t index = 0; index < 8; ++index) {
                const auto value = [index](const UnitReading* row) {
                    return index < 4 ? row->sensors[index] : row->averages[index - 4];
                };
                const auto point = [&](qint64 time, int y) {
                    return QPointF(qreal(time), y);
                };
                const auto at = [](const UnitReading* row) {
                    return std::chrono::duration_cast<std::chrono::milliseconds>(
                               row->time.time_since_epoch())
                        .count();
                };
                QList<QPointF> expected;
                const UnitReading* before = nullptr;
                const UnitReading* after = nullptr;
                std::map<qint64, std::vector<const UnitReading*>> slices;
                for (const UnitReading* row : kept) {
                    if (at(row) < from)
                        before = row;
                    else if (at(row) > to && after == nullptr)
                        after = row;
                    else if (at(row) <= to)
                        slices[at(row) / width].push_back(row);
                }
                // Slices counted from the epoch: the range's ends may cut one more each.
                QVERIFY(slices.size() <= std::size_t(columns) + 1);
                expected << point(at(before), value(before));
                for (const auto& [slice, members] : slices) {
                    if (members.size() > 1) {
                        int low = value(members.front());
                        int high = low;
                        for (const UnitReading* row : members) {
                            low = std::min(low, value(row));
                            high = std::max(high, value(row));
                        }
                        expected << point(at(members.front()), low)
                                 << point(at(members.front()), high);
                    }
                    expected << point(at(members.back()), value(members.back()));
                }
                expected << point(at(after), value(after));
                QCOMPARE(lines[source][index], expected);
            }
        }

        QVERIFY(feed.timeSpan(sources) == std::optional(std::pair<std::int64_t, std::int64_t>(
                                              msecs(start), msecs(start + seconds(599)))));
        const auto newest = feed.latest({{"north", "COM3", 2}, {"north", "COM9", 1}});
        QCOMPARE(newest.size(), std::size_t(2));
        QVERIFY(newest[0] && !newest[1]);
        QCOMPARE(qint64(newest[0]->time), msecs(start + seconds(599)));
        QCOMPARE(newest[0]->sensors[0], (599 * 7919 + 2 * 13) % 1000);
        // Across the row without registers, the nearer of its neighbours.
        const auto near = feed.nearest({"north", "COM3", 2}, msecs(start + seconds(300)) + 600);
        QVERIFY(near.has_value());
        QCOMPARE(qint64(near->time), msecs(start + seconds(301)));
        QCOMPARE(feed.units().size(), std::size_t(2));
        QCOMPARE(feed.units()[0].units, (std::vector<unsigned int>{1, 2, 3}));
        QCOMPARE(feed.units()[1].port, std::string("COM4"));
    }

    // Zooming in asks the log again for the narrower range: where a column held several
    // samples before, each sample of the new range is its own point.
    void zoomAsksAgain_data() { kinds_data(); }

    void zoomAsksAgain()
    {
        QFETCH(QString, kind);
        const std::string logTarget = target(kind);
        QVERIFY2(!logTarget.empty(), "run through ctest, which starts the PostgreSQL cluster");
        std::vector<UnitReading> rows;
        for (int second = 0; second < 3000; ++second)
            rows.push_back(
                reading(start - seconds(3000 - second), "north", "COM3", 1, (second * 31) % 500));
        QVERIFY(log(logTarget, rows));
        auto viewer = openViewer(logTarget);
        viewer->resize(1000, 600);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
        viewer->choose("north", "COM3", {1});
        viewer->trend()->refresh();
        QLineSeries* line = series(*viewer, "Sensor 2");
        QVERIFY(line != nullptr);
        // A column's low, high and last at most, for columns of two pixels or more (the range's
        // ends may cut one more).
        const qreal plotWidth = viewer->trend()->chart()->plotArea().width();
        QVERIFY(line->count() < 3000);
        QVERIFY(line->count() <= 3 * (int(std::max(200.0, plotWidth / 2)) + 1) + 2);

        auto* axis =
            qobject_cast<QDateTimeAxis*>(viewer->trend()->chart()->axes(Qt::Horizontal)[0]);
        const qint64 from = msecs(start - seconds(2000));
        const qint64 to = msecs(start - seconds(1900));
        axis->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
        QVERIFY(!viewer->trend()->isFollowing());
        // The 101 samples of the range, and one on each side.
        QTRY_COMPARE_WITH_TIMEOUT(line->count(), 103, 10000);
        for (int index = 0; index < line->count(); ++index) {
            const int second = 999 + index;
            QCOMPARE(line->at(index),
                     QPointF(msecs(start - seconds(3000 - second)), (second * 31) % 500 + 2));
        }
    }

    // A pan at the same width shows what a fresh load of the new range shows, slices kept
    // from the range before included, and so does one after a logger wrote into the range.
    void panShowsAFreshLoad_data() { kinds_data(); }

    void panShowsAFreshLoad()
    {
        QFETCH(QString, kind);
        const std::string logTarget = target(kind);
        QVERIFY2(!logTarget.empty(), "run through ctest, which starts the PostgreSQL cluster");
        std::vector<UnitReading> rows;
        for (int second = 0; second < 2000; ++second)
            for (unsigned int unit = 1; unit <= 2; ++unit)
                rows.push_back(reading(start + seconds(second), "north", "COM3", unit,
                                       (second * 7919 + int(unit) * 13) % 1000));
        QVERIFY(log(logTarget, rows));
        const std::vector<trelvo::TrendSource> sources = {{"north", "COM3", 1},
                                                          {"north", "COM3", 2}};
        const auto freshLoad = [&](qint64 from, qint64 to) {
            trelvo::ReadingLogFeed fresh;
            std::string error;
            if (!fresh.open(logTarget, error))
                qWarning("%s", error.c_str());
            return fresh.lines(sources, from, to, 50);
        };
        trelvo::ReadingLogFeed feed;
        std::string error;
        QVERIFY2(feed.open(logTarget, error), error.c_str());
        const qint64 from = msecs(start + seconds(700)) + 300;
        const qint64 span = 600 * 1000;
        for (const qint64 shift : {qint64(0), -span / 3, span / 2 + 7, -span / 4})
            QVERIFY(feed.lines(sources, from + shift, from + shift + span, 50) ==
                    freshLoad(from + shift, from + shift + span));
        // A late row amid the range shown, then a pan.
        QVERIFY(log(logTarget, {reading(start + seconds(900) + std::chrono::milliseconds(500),
                                        "north", "COM3", 1, 5000)}));
        const auto panned = feed.lines(sources, from + 1000, from + 1000 + span, 50);
        QVERIFY(panned == freshLoad(from + 1000, from + 1000 + span));
        QVERIFY(std::any_of(panned[0][0].begin(), panned[0][0].end(),
                            [](const QPointF& point) { return point.y() == 5000; }));
    }

    // Rows a logger adds while the viewer follows come into view, a new unit into the list.
    void followsRowsAsTheyAreLogged_data() { kinds_data(); }

    void followsRowsAsTheyAreLogged()
    {
        QFETCH(QString, kind);
        const std::string logTarget = target(kind);
        QVERIFY2(!logTarget.empty(), "run through ctest, which starts the PostgreSQL cluster");
        QVERIFY(log(logTarget, {reading(start, "north", "COM3", 1, 5),
                                reading(start + seconds(1), "north", "COM3", 1, 6)}));
        auto viewer = openViewer(logTarget);
        viewer->choose("north", "COM3", {1});
        QVERIFY(viewer->trend()->isFollowing());
        QLineSeries* line = series(*viewer, "Sensor 0");
        QCOMPARE(line->count(), 2);

        // A late row of another station and the next rows of this one.
        QVERIFY(log(logTarget, {reading(start - seconds(30), "south", "COM3", 1, 1),
                                reading(start + seconds(2), "north", "COM3", 1, 7),
                                reading(start + seconds(3), "north", "COM3", 2, 8)}));
        auto* axis =
            qobject_cast<QDateTimeAxis*>(viewer->trend()->chart()->axes(Qt::Horizontal)[0]);
        QTRY_COMPARE_WITH_TIMEOUT(axis->max().toMSecsSinceEpoch(), msecs(start + seconds(2)),
                                  3 * trelvo::TrendViewer::checkInterval);
        QCOMPARE(line->count(), 3);
        QCOMPARE(line->at(2), QPointF(msecs(start + seconds(2)), 7));
        QCOMPARE(viewer->findChild<QListWidget*>("listUnits")->count(), 2);
        QCOMPARE(itemsOf(viewer->findChild<QComboBox*>("comboStation")),
                 QStringList({"north", "south"}));
        QCOMPARE(line->count(), 3);
    }
};

QTEST_MAIN(TestTrendViewer)
#include "test_trend_viewer.moc"
