// The trend windows opened from the receiver table of a window scanning simulated units:
// opening by double-click, Enter and "Show trend", the series against the reports shown,
// following and pausing, the value under the pointer, the unit's details and the exports.

#include "ReceiverTableTools.h"
#include "TrendWindow.h"
#include "scanning_window.h"
#include "trend_windows.h"

#include <QCategoryAxis>
#include <QChart>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QValueAxis>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <Trelvo/trends/TrendWidget.h>

namespace {

QLineSeries* series(TrendWindow* window, const QString& name)
{
    for (QAbstractSeries* shown : window->trend()->chart()->series())
        if (shown->name() == name)
            return qobject_cast<QLineSeries*>(shown);
    return nullptr;
}

QDateTimeAxis* timeAxis(TrendWindow* window)
{
    return qobject_cast<QDateTimeAxis*>(window->trend()->chart()->axes(Qt::Horizontal).value(0));
}

// The axis that marks the time axis's range on round times.
QCategoryAxis* timeTicks(TrendWindow* window)
{
    return qobject_cast<QCategoryAxis*>(window->trend()->chart()->axes(Qt::Horizontal).value(1));
}

qint64 msecs(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

const int Receiver::*const sensorFields[] = {&Receiver::sensor0, &Receiver::sensor1,
                                             &Receiver::sensor2, &Receiver::sensor3};
const int Receiver::*const averageFields[] = {&Receiver::sensor0avg, &Receiver::sensor1avg,
                                              &Receiver::sensor2avg, &Receiver::sensor3avg};

// The series hold every report of the unit, at its time, with its values.
void compareSeries(TrendWindow* window, const std::vector<ShownReport>& reports)
{
    for (int sensor = 0; sensor < 4; ++sensor) {
        for (const bool average : {false, true}) {
            const QString name = QString("Sensor %1%2").arg(sensor).arg(average ? " Avg" : "");
            QLineSeries* line = series(window, name);
            QVERIFY2(line != nullptr, qPrintable(name));
            const QList<QPointF> points = line->points();
            QCOMPARE(points.size(), qsizetype(reports.size()));
            for (std::size_t index = 0; index < reports.size(); ++index) {
                const Receiver& receiver = reports[index].receiver;
                const int value = receiver.*(average ? averageFields : sensorFields)[sensor];
                QCOMPARE(points[qsizetype(index)].y(), qreal(value));
                QVERIFY(std::abs(points[qsizetype(index)].x() - msecs(reports[index].time)) < 1000);
            }
        }
    }
}

} // namespace

class TestTableTrends : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { closeTrendWindows(); }

    // A double-click on a row opens that unit's trend with every report shown since the
    // program started; later reports come in live, and the unit's configuration is told.
    void doubleClickOpensUnitTrend()
    {
        ScanningWindow scan(2);
        QVERIFY(scan.waitForReports(2, 2));
        const QRect row = scan.view()->visualRect(scan.view()->model()->index(1, 4));
        QTest::mouseClick(scan.view()->viewport(), Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(scan.view()->viewport(), Qt::LeftButton, {}, row.center());

        QCOMPARE(trendWindows().size(), 1);
        TrendWindow* window = trendWindows().front();
        QCOMPARE(window->windowTitle(), QString("Unit 2 — Trend"));
        QCOMPARE(window->trend()->chart()->series().size(), 8);
        compareSeries(window, scan.reportsOf(2));

        const std::size_t before = scan.reportsOf(2).size();
        QVERIFY(scan.waitForReports(2, before + 1));
        compareSeries(window, scan.reportsOf(2));

        const ShownReport last = scan.reportsOf(2).back();
        const QString details = window->findChild<QLabel*>("lblDetails")->text();
        QCOMPARE(details, QString("Unit 2: inertia 3, threshold 50, pulse length %1 µs, dead time "
                                  "%2 µs; last report %3")
                              .arg(registerTicksToMicroseconds(last.receiver.pulseWidth))
                              .arg(registerTicksToMicroseconds(last.receiver.deadTime))
                              .arg(QDateTime::fromMSecsSinceEpoch(msecs(last.time))
                                       .toString("yyyy-MM-dd HH:mm:ss")));
        QVERIFY(details.contains("pulse length 516 µs, dead time 4845 µs"));
    }

    // Enter opens the current row; several selected rows open one window comparing them, and
    // asking again raises that window instead of opening another.
    void enterAndMenuOpenComparingWindow()
    {
        ScanningWindow scan(3);
        QVERIFY(scan.waitForReports(1, 1));
        QTableView* view = scan.view();
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(trendWindows().size(), 1);
        QCOMPARE(trendWindows().front()->windowTitle(), QString("Unit 1 — Trend"));

        view->selectionModel()->select(view->model()->index(0, 0),
                                       QItemSelectionModel::ClearAndSelect |
                                           QItemSelectionModel::Rows);
        view->selectionModel()->select(view->model()->index(2, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        auto* showTrend = scan.window->findChild<QAction*>("actionShowTrend");
        showTrend->trigger();
        QCOMPARE(trendWindows().size(), 2);
        TrendWindow* comparing = qobject_cast<TrendWindow*>(QApplication::activeWindow());
        for (TrendWindow* open : trendWindows())
            if (open->units().size() == 2)
                comparing = open;
        QCOMPARE(comparing->windowTitle(), QString("Units 1 and 3 — Trend"));
        QCOMPARE(comparing->trend()->chart()->series().size(), 16);
        QVERIFY(series(comparing, "Unit 3 Sensor 2 Avg") != nullptr);

        showTrend->trigger();
        QCOMPARE(trendWindows().size(), 2);
    }

    // The chart follows the newest report over the chosen span until the operator zooms by
    // wheel, keys or rubber band; it then stays put until Resume.
    void zoomPausesUntilResume_data()
    {
        QTest::addColumn<QString>("zoom");
        QTest::newRow("mouse wheel") << "wheel";
        QTest::newRow("plus key") << "key";
        QTest::newRow("rubber band") << "band";
    }

    void zoomPausesUntilResume()
    {
        QFETCH(QString, zoom);
        ScanningWindow scan(1);
        QVERIFY(scan.waitForReports(1, 2));
        TrendWindow* window = scan.window->findChild<ReceiverTableTools*>()->showTrend({1});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->findChild<QComboBox*>("comboSpan")->setCurrentIndex(0);
        QDateTimeAxis* axis = timeAxis(window);
        const auto newest = [&] {
            return msecs(scan.reportsOf(1).back().time);
        };
        QVERIFY(std::abs(axis->max().toMSecsSinceEpoch() - newest()) < 1000);
        // Under a minute of reports fills the chart.
        QVERIFY(std::abs(axis->min().toMSecsSinceEpoch() - msecs(scan.reports.front().time)) <
                1000);
        auto* resume = window->findChild<QPushButton*>("pbResume");
        QVERIFY(window->trend()->isFollowing());
        QVERIFY(!resume->isEnabled());

        QWidget* chartView = window->findChild<QWidget*>("chartView");
        QWidget* viewport = qobject_cast<QAbstractScrollArea*>(chartView)->viewport();
        const QPoint middle = viewport->rect().center();
        if (zoom == "wheel") {
            QWheelEvent wheel(middle, viewport->mapToGlobal(middle), {}, {0, 120}, Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        } else if (zoom == "key") {
            QTest::keyClick(chartView, Qt::Key_Plus);
        } else {
            QTest::mousePress(viewport, Qt::LeftButton, {}, middle - QPoint(100, 60));
            QTest::mouseMove(viewport, middle);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, middle);
        }
        QVERIFY(!window->trend()->isFollowing());
        QVERIFY(resume->isEnabled());
        const QDateTime zoomedMax = axis->max();
        QVERIFY(zoomedMax.toMSecsSinceEpoch() < newest());

        QVERIFY(scan.waitForReports(1, scan.reportsOf(1).size() + 1));
        QCOMPARE(axis->max(), zoomedMax);

        resume->click();
        QVERIFY(window->trend()->isFollowing());
        QVERIFY(std::abs(axis->max().toMSecsSinceEpoch() - newest()) < 1000);
    }

    // Pointing at a line tells the value and time of the report nearest the pointer, not of
    // the point on the drawn line.
    void hoverTellsNearestReport()
    {
        ScanningWindow scan(1);
        QVERIFY(scan.waitForReports(1, 2));
        TrendWindow* window = scan.window->findChild<ReceiverTableTools*>()->showTrend({1});
        const std::vector<ShownReport> reports = scan.reportsOf(1);
        QLineSeries* line = series(window, "Sensor 1 Avg");
        const QPointF first = line->at(0);
        const QPointF second = line->at(1);
        emit line->hovered(QPointF(first.x() + (second.x() - first.x()) * 0.3, 1e6), true);
        const auto shown = QDateTime::fromMSecsSinceEpoch(qint64(first.x()));
        QCOMPARE(window->findChild<QLabel*>("lblHover")->text(),
                 QString("Sensor 1 Avg: %1 at %2")
                     .arg(reports[0].receiver.sensor1avg)
                     .arg(shown.toString("yyyy-MM-dd HH:mm:ss.zzz")));
    }

    // CSV holds the shown reports as the reading log keeps them; PNG is the chart's picture
    // under a heading that names the unit and the shown time range.
    void exportsShownData()
    {
        ScanningWindow scan(1);
        QVERIFY(scan.waitForReports(1, 2));
        TrendWindow* window = scan.window->findChild<ReceiverTableTools*>()->showTrend({1});
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QString csv = scan.temp.filePath("trend.csv");
        const QString png = scan.temp.filePath("trend.png");
        const std::size_t shown = series(window, "Sensor 0")->count();
        ModalScript script;
        script.then(chooseFile(csv));
        script.then(chooseFile(png));
        window->findChild<QPushButton*>("pbExportCsv")->click();
        window->findChild<QPushButton*>("pbExportPng")->click();
        QVERIFY(script.finished());

        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // Named, ordered and in the units of every other output of a report.
        QCOMPARE(lines.front(), QString("time,station,port,unit,inertia,threshold,pulseLengthUs,"
                                        "pulseLengthTicks,deadTimeUs,deadTimeTicks,sensor0,"
                                        "sensor1,sensor2,sensor3,sensor0avg,sensor1avg,sensor2avg,"
                                        "sensor3avg"));
        QCOMPARE(std::size_t(lines.size() - 1), shown);
        const Receiver first = scan.reportsOf(1).front().receiver;
        const QStringList fields = lines[1].split(',');
        QCOMPARE(fields[3], QString("1"));
        QCOMPARE(fields.mid(4, 6), QStringList({"3", "50", "516", "80", "4845", "750"}));
        QCOMPARE(fields[10], QString::number(first.sensor0));
        QCOMPARE(fields[17], QString::number(first.sensor3avg));

        const QImage image(png);
        QVERIFY(!image.isNull());
        const QSize chart = window->findChild<QWidget*>("chartView")->size();
        QCOMPARE(image.width(), chart.width());
        QVERIFY(image.height() > chart.height());
        QCOMPARE(image.text("Title"), QString("Unit 1"));
        const QRegularExpressionMatch range =
            QRegularExpression("^(\\S+ \\S+) to (\\S+ \\S+), local time$")
                .match(image.text("Description"));
        QVERIFY2(range.hasMatch(), qPrintable(image.text("Description")));
        const auto near = [](const QString& text, std::chrono::system_clock::time_point time) {
            const QDateTime stamped = QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
            return stamped.isValid() && std::abs(stamped.toMSecsSinceEpoch() - msecs(time)) < 2000;
        };
        QVERIFY2(near(range.captured(1), scan.reportsOf(1).front().time),
                 qPrintable(range.captured(1)));
        QVERIFY2(near(range.captured(2), scan.reportsOf(1).back().time),
                 qPrintable(range.captured(2)));
    }

    // A trend without a report marks no ticks; with reports, the axes are titled, the value
    // ticks fall on whole register counts and the time ticks on whole seconds within the range.
    void axesMarkWhatIsShown()
    {
        ScanningWindow scan(2);
        QVERIFY(scan.waitForReports(2, 2));
        const auto valueAxis = [](TrendWindow* window) {
            return qobject_cast<QValueAxis*>(window->trend()->chart()->axes(Qt::Vertical).value(0));
        };
        // The line holds no unit 3.
        TrendWindow* silent = scan.window->findChild<ReceiverTableTools*>()->showTrend({3});
        QVERIFY(!valueAxis(silent)->labelsVisible());
        QVERIFY(!timeTicks(silent)->labelsVisible());

        TrendWindow* window = scan.window->findChild<ReceiverTableTools*>()->showTrend({2});
        QValueAxis* values = valueAxis(window);
        QVERIFY(values->labelsVisible());
        QCategoryAxis* ticks = timeTicks(window);
        QVERIFY(ticks->labelsVisible());
        QCOMPARE(values->titleText(), QString("Reading (register counts)"));
        QCOMPARE(ticks->titleText(), QString("Local time (hours:minutes:seconds)"));
        QVERIFY(!ticks->categoriesLabels().isEmpty());
        const qint64 from = timeAxis(window)->min().toMSecsSinceEpoch();
        const qint64 to = timeAxis(window)->max().toMSecsSinceEpoch();
        for (const QString& label : ticks->categoriesLabels()) {
            const auto tick = qint64(ticks->endValue(label));
            QVERIFY(tick % 1000 == 0 && tick >= from && tick <= to);
            QCOMPARE(label, QDateTime::fromMSecsSinceEpoch(tick).toString("HH:mm:ss"));
        }
        const double step = (values->max() - values->min()) / (values->tickCount() - 1);
        QCOMPARE(step, std::round(step));
        QCOMPARE(values->min(), std::round(values->min()));
    }

    // Following, the chart ends at the newest sample and reaches back the span chosen, or to
    // the oldest sample when that is nearer.
    void spanChoosesRange_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<qint64>("shown");
        QTest::addColumn<int>("points");
        QTest::newRow("1 min") << 1 << qint64(60000) << 8;
        QTest::newRow("10 min") << 10 << qint64(600000) << 62;
        QTest::newRow("60 min") << 60 << qint64(3600000) << 362;
        // 721 flat samples thin to one per slice of the 200 an unshown chart has, and the end.
        QTest::newRow("All") << 0 << qint64(7200000) << 201;
    }

    void spanChoosesRange()
    {
        QFETCH(int, minutes);
        QFETCH(qint64, shown);
        QFETCH(int, points);
        trelvo::TrendHistory history;
        const qint64 start = 1'800'000'000'000;
        for (qint64 time = start; time <= start + 7'200'000; time += 10'000)
            history.add({{}, {}, 1}, trelvo::TrendSample{time, {}, {1, 2, 3, 4}, {}});
        trelvo::TrendWidget trend;
        trend.setSources(&history, {{{}, {}, 1}}, {"Unit 1"});
        trend.setSpanMinutes(minutes);
        auto* axis = qobject_cast<QDateTimeAxis*>(trend.chart()->axes(Qt::Horizontal)[0]);
        QCOMPARE(axis->max().toMSecsSinceEpoch(), start + 7'200'000);
        QCOMPARE(axis->max().toMSecsSinceEpoch() - axis->min().toMSecsSinceEpoch(), shown);
        // The samples in range and the one before it, which the line starts from.
        auto* sensor = qobject_cast<QLineSeries*>(trend.chart()->series()[0]);
        QCOMPARE(sensor->count(), points);
        QVERIFY(trend.isFollowing());
    }

    // The chart takes its colours from the palette, so a dark desktop gets a dark chart.
    void followsPalette()
    {
        trelvo::TrendWidget trend;
        QPalette dark = trend.palette();
        dark.setColor(QPalette::Base, QColor(30, 30, 30));
        dark.setColor(QPalette::Text, QColor(230, 230, 230));
        trend.setPalette(dark);
        QCOMPARE(trend.chart()->backgroundBrush().color(), QColor(30, 30, 30));
        QCOMPARE(trend.chart()->axes(Qt::Vertical).front()->labelsColor(), QColor(230, 230, 230));
    }
};

QTEST_MAIN(TestTableTrends)
#include "test_table_trends.moc"
