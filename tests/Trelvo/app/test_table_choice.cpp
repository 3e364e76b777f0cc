// The units chosen in the receiver table stay chosen while reports keep coming in: every report
// rebuilds the table, and what the user clicked, selected, scrolled to or opened the menu on
// must still be what the table's actions act on.

#include "scanning_window.h"
#include "trend_windows.h"

#include <QClipboard>
#include <QMenu>
#include <QScrollBar>
#include <functional>

namespace {

// A few seconds of reports, each rebuilding the table: the engine exchanges one frame a tenth
// of a second, eight of them a report.
constexpr std::size_t reportsBetweenSteps = 3;

QStringList trendTitles()
{
    QStringList titles;
    for (TrendWindow* window : trendWindows())
        titles << window->windowTitle();
    return titles;
}

// The clipboard text expected for these units: a header row, then each unit's row as shown.
QString rowsText(const QAbstractItemModel& model, const QList<int>& units)
{
    QStringList header = {"Unit"};
    for (int column = 0; column < model.columnCount(); ++column)
        header << model.headerData(column, Qt::Horizontal).toString();
    QStringList lines = {header.join('\t')};
    for (const int unit : units) {
        QStringList cells = {QString::number(unit)};
        for (int column = 0; column < model.columnCount(); ++column)
            cells << model.index(unit - 1, column).data().toString();
        lines << cells.join('\t');
    }
    return lines.join('\n') + '\n';
}

// Plays the user's steps on the scanning window's table, one word list a step.
class TableUser
{
public:
    TableUser(ScanningWindow& scan, QList<int> copiedUnits)
        : scan_(scan), view_(scan.view()), copiedUnits_(std::move(copiedUnits))
    {}

    bool play(const QStringList& step)
    {
        const QString& verb = step.front();
        if (verb == "reports")
            return awaitReports(reportsBetweenSteps);
        if (verb == "key") {
            QTest::keyClick(view_, step[1] == "Down" ? Qt::Key_Down : Qt::Key_Return);
        } else if (verb == "copy") {
            QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
            noteCopy();
        } else if (verb == "click" || verb == "ctrl-click") {
            QTest::mouseClick(view_->viewport(), Qt::LeftButton,
                              verb == "click" ? Qt::NoModifier : Qt::ControlModifier,
                              rowPoint(step[1].toInt()));
        } else if (verb == "menu") {
            return pickFromMenuAfterReports(step[1].toInt(), step.mid(2).join(' '));
        }
        return true;
    }

    // What the clipboard should hold after the last copy.
    QString expectedClipboard;

private:
    QPoint rowPoint(int unit) const
    {
        return view_->visualRect(view_->model()->index(unit - 1, 2)).center();
    }

    bool awaitReports(std::size_t count)
    {
        const std::size_t target = scan_.reports.size() + count;
        return QTest::qWaitFor([&] { return scan_.reports.size() >= target; },
                               ScanningWindow::lineTimeout);
    }

    void noteCopy() { expectedClipboard = rowsText(*view_->model(), copiedUnits_); }

    // Right-clicks the unit's row and picks the item once the menu has been open for a
    // number of reports; the menu closes anyway at the line's deadline.
    bool pickFromMenuAfterReports(int unit, const QString& item)
    {
        const QPoint at = rowPoint(unit);
        QTest::mousePress(view_->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(view_->viewport(), Qt::RightButton, {}, at);
        bool picked = false;
        std::size_t seen = 0;
        QObject context;
        QObject::connect(scan_.window.get(), &Trelvo::receiverReported, &context, [&] {
            if (++seen != reportsBetweenSteps)
                return;
            QTimer::singleShot(0, &context, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr)
                    return;
                for (QAction* action : menu->actions()) {
                    if (action->text() == item) {
                        QTest::mouseClick(menu, Qt::LeftButton, {},
                                          menu->actionGeometry(action).center());
                        picked = true;
                        if (item == "Copy")
                            noteCopy();
                    }
                }
                menu->close();
            });
        });
        QTimer::singleShot(ScanningWindow::lineTimeout, &context, [] {
            if (QWidget* menu = QApplication::activePopupWidget())
                menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view_->viewport()->mapToGlobal(at));
        QApplication::sendEvent(view_->viewport(), &event);
        return picked;
    }

    ScanningWindow& scan_;
    QTableView* view_;
    QList<int> copiedUnits_;
};

} // namespace

class TestTableChoice : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { closeTrendWindows(); }

    // Steps separated by reports act on the units the user chose, not on whichever row the
    // last report left current.
    void actionsActOnChosenUnits_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("trends");
        QTest::addColumn<QList<int>>("copied");
        QTest::newRow("menu Show trend") << QStringList({"menu 3 Show trend"})
                                         << QStringList({"Unit 3 — Trend"}) << QList<int>();
        QTest::newRow("menu Copy")
            << QStringList({"menu 3 Copy"}) << QStringList() << QList<int>({3});
        QTest::newRow("select, Ctrl+C")
            << QStringList({"click 3", "reports", "copy"}) << QStringList() << QList<int>({3});
        QTest::newRow("click, Ctrl+click, Enter")
            << QStringList({"click 1", "reports", "ctrl-click 3", "reports", "key Return"})
            << QStringList({"Units 1 and 3 — Trend"}) << QList<int>();
        QTest::newRow("Down, Down, Enter")
            << QStringList({"click 1", "reports", "key Down", "reports", "key Down", "reports",
                            "key Return"})
            << QStringList({"Unit 3 — Trend"}) << QList<int>();
    }

    void actionsActOnChosenUnits()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, trends);
        QFETCH(QList<int>, copied);
        ScanningWindow scan(4);
        QVERIFY(scan.waitForReports(4, 1));
        scan.view()->setFocus();
        QApplication::clipboard()->clear();
        TableUser user(scan, copied);
        for (const QString& step : steps)
            QVERIFY2(user.play(step.split(' ')), qPrintable(step));
        QCOMPARE(trendTitles(), trends);
        QCOMPARE(QApplication::clipboard()->text(), user.expectedClipboard);
    }

    // The rows scrolled to stay in view, also when the current cell is out of it.
    void scrollPositionStays()
    {
        ScanningWindow scan(60);
        QVERIFY(scan.waitForReports(1, 1));
        QTableView* view = scan.view();
        scan.window->resize(500, 400);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(0, 0)).center());
        view->scrollTo(view->model()->index(39, 11), QAbstractItemView::PositionAtTop);
        const int top = view->rowAt(0);
        const int horizontal = view->horizontalScrollBar()->value();
        QVERIFY(top > 0);
        QVERIFY(horizontal > 0);
        const std::size_t target = scan.reports.size() + reportsBetweenSteps;
        QVERIFY(QTest::qWaitFor([&] { return scan.reports.size() >= target; },
                                ScanningWindow::lineTimeout));
        QCOMPARE(view->rowAt(0), top);
        QCOMPARE(view->horizontalScrollBar()->value(), horizontal);
    }
};

QTEST_MAIN(TestTableChoice)
#include "test_table_choice.moc"
