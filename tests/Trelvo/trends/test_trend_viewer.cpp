// trelvo-trends' window on a reading log in an SQLite file and on a PostgreSQL server: the
// choices it offers from the log, the rows charted, a fixed time range, and rows a logger
// adds while the viewer watches.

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
#include <Trelvo/trends/TrendViewer.h>
#include <Trelvo/trends/TrendWidget.h>
#include <chrono>
#include <kesto/KPsql.h>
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
        if (!feed->open(target, error) || !feed->read(error))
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
        QTRY_COMPARE_WITH_TIMEOUT(line->count(), 3, 3 * trelvo::TrendViewer::checkInterval);
        QCOMPARE(line->at(2), QPointF(msecs(start + seconds(2)), 7));
        auto* axis =
            qobject_cast<QDateTimeAxis*>(viewer->trend()->chart()->axes(Qt::Horizontal)[0]);
        QCOMPARE(axis->max().toMSecsSinceEpoch(), msecs(start + seconds(2)));
        QCOMPARE(viewer->findChild<QListWidget*>("listUnits")->count(), 2);
        QCOMPARE(itemsOf(viewer->findChild<QComboBox*>("comboStation")),
                 QStringList({"north", "south"}));
        QCOMPARE(line->count(), 3);
    }
};

QTEST_MAIN(TestTrendViewer)
#include "test_trend_viewer.moc"
