// The receiver table's context menu on a window scanning simulated units: its items, copying
// rows, exporting the table and recording every report into a reading log.

#include "scanning_window.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/Station.h>
#include <Trelvo/readings/UnitReading.h>
#include <memory>

namespace {

// Looks the action up by object name among the window's children and aborts the whole run with
// qFatal when it is absent, so a renamed action fails loudly instead of handing a null pointer to
// trigger().
QAction* action(ScanningWindow& scan, const char* name)
{
    auto* found = scan.window->findChild<QAction*>(name);
    if (found == nullptr)
        qFatal("no action %s", name);
    return found;
}

// The text the table shows in that cell, read through the model's display role; rows and columns
// are zero-based, so row 0 is unit 1.
QString cell(ScanningWindow& scan, int row, int column)
{
    return scan.view()->model()->index(row, column).data().toString();
}

// Stops the scan and waits for the port to close, so the rows stay as they are.
bool stopScan(ScanningWindow& scan)
{
    // The port is polled every 50 ms rather than waited on once, and the result is read again
    // after the loop, so a port still open at the line timeout returns false.
    scan.window->findChild<QPushButton*>("pbStopScan")->click();
    QDeadlineTimer deadline(ScanningWindow::lineTimeout);
    while (scan.window->receiverNetwork().serialPort().isOpen() && !deadline.hasExpired())
        QTest::qWait(50);
    return !scan.window->receiverNetwork().serialPort().isOpen();
}

// Each row is selected through its column-0 index with the Rows flag, which takes the whole row;
// earlier selection is dropped first.
void selectRows(QTableView* view, const QList<int>& rows)
{
    view->clearSelection();
    for (const int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

class TestTableMenu : public QObject
{
    Q_OBJECT

private slots:
    // recordingKeepsEveryReport points XDG_CONFIG_HOME at its temporary folder; unsetting it here
    // keeps later tests from reading a config folder that has already been deleted.
    void cleanup() { qunsetenv("XDG_CONFIG_HOME"); }

    // The menu opens on the table from the mouse and from the keyboard's menu key.
    void menuOffersTableActions_data()
    {
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("right mouse button") << false;
        QTest::newRow("menu key") << true;
    }

    void menuOffersTableActions()
    {
        QFETCH(bool, keyboard);
        ScanningWindow scan(1);
        QVERIFY(scan.waitForReports(1, 1));
        QTableView* view = scan.view();
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, 0));
        // The list is shared because the timer's lambda has no context object and may still run
        // after this function has returned; the shared pointer keeps the list alive for it.
        auto items = std::make_shared<QStringList>();
        // Armed before the event is sent, the timer fires while the menu is open, records its
        // items, then closes it so the test goes on.
        QTimer::singleShot(200, [items] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* item : menu->actions())
                    *items << (item->isSeparator() ? "-" : item->text());
                *items << menu->accessibleName();
                menu->close();
            }
        });
        const QPoint at = view->visualRect(view->model()->index(0, 2)).center();
        QContextMenuEvent event(keyboard ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse,
                                at, view->viewport()->mapToGlobal(at));
        // A keyboard context event goes to the view itself and a mouse one to its viewport, where
        // Qt delivers each.
        QApplication::sendEvent(keyboard ? static_cast<QWidget*>(view) : view->viewport(), &event);
        QTRY_VERIFY_WITH_TIMEOUT(!items->isEmpty(), 2000);
        QCOMPARE(*items, QStringList({"Show trend", "Copy", "-", "Export Table as CSV…",
                                      "Record Readings…", "Receiver table"}));
    }

    // The selected rows, with a header row, tab-separated: from the menu and from Ctrl+C.
    void copyPutsRowsWithHeader_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Copy") << false;
        QTest::newRow("Ctrl+C") << true;
    }

    void copyPutsRowsWithHeader()
    {
        QFETCH(bool, byKey);
        ScanningWindow scan(3);
        QVERIFY(scan.waitForReports(3, 1));
        QVERIFY(stopScan(scan));
        QApplication::clipboard()->clear();
        // The rows are chosen out of order, 2 then 0, but the expected text lists them in table
        // order, 0 then 2.
        selectRows(scan.view(), {2, 0});
        if (byKey) {
            scan.view()->setFocus();
            QTest::keyClick(scan.view(), Qt::Key_C, Qt::ControlModifier);
        } else {
            action(scan, "actionCopy")->trigger();
        }

        // "Unit", then the twelve column headers in table order, separated by tabs.
        QString expected = "Unit\tScale\tOffset\tPulse Width\tDead Time\tSensor 0\tSensor 0 "
                           "Avg\tSensor 1\tSensor 1 Avg\tSensor 2\tSensor 2 Avg\tSensor 3\tSensor "
                           "3 Avg\n";
        for (const int row : {0, 2}) {
            // Each row starts with the one-based unit number, so model row 2 becomes "3".
            expected += QString::number(row + 1);
            for (int column = 0; column < 12; ++column)
                expected += "\t" + cell(scan, row, column);
            expected += "\n";
        }
        QCOMPARE(QApplication::clipboard()->text(), expected);
        // Pulse width 516 µs and dead time 4845 µs of a simulated unit must appear, so the
        // comparison cannot pass on empty cells.
        QVERIFY(expected.contains("\t516\t4845\t"));
    }

    // The whole table as KestoDb writes it: numbered rows, columns by their keys.
    void exportWritesTable()
    {
        ScanningWindow scan(2);
        QVERIFY(scan.waitForReports(2, 1));
        QVERIFY(stopScan(scan));
        const QString path = scan.temp.filePath("receivers.csv");
        ModalScript script;
        script.then(chooseFile(path));
        action(scan, "actionExportTable")->trigger();
        QVERIFY(script.finished());

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The keys are in alphabetical order, not table order: deadtime is table column 3, offset
        // 1, pulsewidth 2, scale 0, then the eight sensor columns 4 to 11 as shown, which is the
        // mapping on the column list below.
        QString expected = " ,deadtime,offset,pulsewidth,scale,sensor0,sensor0avg,sensor1,"
                           "sensor1avg,sensor2,sensor2avg,sensor3,sensor3avg\n";
        for (const int row : {0, 1}) {
            expected += QString::number(row + 1);
            for (const int column : {3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11})
                expected += "," + cell(scan, row, column);
            expected += "\n";
        }
        QCOMPARE(QString::fromUtf8(file.readAll()), expected);
    }

    // From Record Readings until Stop Recording, every report the window shows is kept under
    // this host's station name and the window's port, as trelvo-cli poll --db keeps it.
    void recordingKeepsEveryReport()
    {
        ScanningWindow scan(2);
        // The desktop records a documents folder, where the file is offered first.
        const QString documents = scan.temp.filePath("Documents");
        // A user-dirs.dirs file in a temporary config folder, with XDG_CONFIG_HOME pointing there,
        // makes the desktop's documents folder the temporary Documents folder, which the offered
        // path is then checked against.
        QVERIFY(QDir().mkpath(scan.temp.filePath("config")));
        QFile dirs(scan.temp.filePath("config/user-dirs.dirs"));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toUtf8() + "\"\n");
        dirs.close();
        qputenv("XDG_CONFIG_HOME", scan.temp.filePath("config").toUtf8());
        QVERIFY(scan.waitForReports(1, 1));
        QAction* record = action(scan, "actionRecordReadings");
        const QString path = scan.temp.filePath("readings.sqlite");
        ModalScript script;
        QString offered;
        // The step notes the path the dialog offered, replaces it with the test's file and
        // accepts; a missing field is reported as text instead of crashing.
        script.then([path, &offered](QWidget* dialog) -> QString {
            auto* target = dialog->findChild<QLineEdit*>("editTarget");
            if (target == nullptr)
                return QStringLiteral("[no field editTarget]");
            offered = target->text();
            target->setText(path);
            static_cast<QDialog*>(dialog)->accept();
            return QString();
        });
        record->trigger();
        QVERIFY(script.finished());
        QCOMPARE(script.seen(), QStringList({"Record Readings"}));
        QCOMPARE(offered, documents + "/trelvo-readings.sqlite");
        // Reports counted before this point were shown before recording began, so they are
        // expected to be missing from the log.
        const std::size_t first = scan.reports.size();
        QVERIFY(record->isChecked());
        QCOMPARE(record->text(), QString("Stop Recording"));

        // Two more reports of unit 2 arrive while recording.
        QVERIFY(scan.waitForReports(2, scan.reportsOf(2).size() + 2));
        record->trigger();
        const std::size_t last = scan.reports.size();
        QVERIFY(!record->isChecked());
        QCOMPARE(record->text(), QString("Record Readings…"));
        // One more report of unit 1 after stopping: had recording gone on, that report would
        // appear in the log and the row count would exceed last - first.
        QVERIFY(scan.waitForReports(1, scan.reportsOf(1).size() + 1));

        trelvo::ReadingDatabase database;
        std::string error;
        QVERIFY2(database.open(path.toStdString(), false, error), error.c_str());
        const auto rows = database.read({}, error);
        QVERIFY2(rows.has_value(), error.c_str());
        QCOMPARE(rows->size(), last - first);
        for (std::size_t index = 0; index < rows->size(); ++index) {
            // Log rows and window reports are paired in order, starting at the first report after
            // recording began.
            const ShownReport& shown = scan.reports[first + index];
            const trelvo::UnitReading& kept = (*rows)[index];
            // Time and link are taken from the kept row itself, so this comparison covers station,
            // port and receiver values; time and link are checked separately below.
            QVERIFY(kept == trelvo::UnitReading::fromReceiver(kept.time,
                                                              trelvo::Station::defaultName(),
                                                              "COM3", shown.receiver, kept.link));
            // Kept with how the unit was answering, as the station logger keeps it.
            QVERIFY(kept.link.online);
            QVERIFY(kept.link.answers > 0);
            // Within one second of when the window showed the report.
            QVERIFY(std::chrono::abs(kept.time - shown.time) < std::chrono::seconds(1));
        }
    }

    // Cancelled or failed, the item stays unchecked; a failure says why in a message box.
    void recordingFailureIsShown_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        // An empty target makes the script reject the dialog, and no message box is expected.
        QTest::newRow("cancelled") << QString() << QString();
        QTest::newRow("no such folder")
            << "/no-such-folder/readings.sqlite"
            << "The readings cannot be kept in /no-such-folder/readings.sqlite: the folder "
               "/no-such-folder does not exist. Make it, or choose a file in another folder.";
    }

    void recordingFailureIsShown()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        ScanningWindow scan(1);
        QVERIFY(scan.waitForReports(1, 1));
        ModalScript script;
        script.then([target](QWidget* dialog) -> QString {
            auto* field = dialog->findChild<QLineEdit*>("editTarget");
            if (field == nullptr)
                return QStringLiteral("[no field editTarget]");
            field->setText(target);
            if (target.isEmpty())
                static_cast<QDialog*>(dialog)->reject();
            else
                static_cast<QDialog*>(dialog)->accept();
            return QString();
        });
        QString shown;
        // A message box is scripted only when a message is expected; in the cancelled case, shown
        // stays empty and must equal the empty message.
        if (!message.isEmpty())
            script.messageBox(&shown);
        QAction* record = action(scan, "actionRecordReadings");
        record->trigger();
        QVERIFY(script.finished());
        QCOMPARE(shown, message);
        QVERIFY(!record->isChecked());
        QCOMPARE(record->text(), QString("Record Readings…"));
    }
};

// QTEST_MAIN builds a full QApplication, which the widgets, menus and clipboard in these tests
// need.
QTEST_MAIN(TestTableMenu)
#include "test_table_menu.moc"
