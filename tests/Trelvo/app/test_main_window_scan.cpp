// The main window against simulated receiver units on a real pseudo-terminal, driven by the
// window's own 100 ms timer: scan, stop, time-outs, sending a configuration, closing, and
// what the operator is told when the port does not open; and a line behind ser2net reached
// through its COM number.

#include "Trelvo.h"
#include "simulated_line.h"
#include "test_settings_support.h"

#include <OvixSim/DeviceModel.h>
#include <OvixSim/PtySimulator.h>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <Ser2netServer.h>
#include <array>
#include <chrono>
#include <cstdint>
#include <kesto/KSerialPort.h>
#include <kesto/KTimer.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Milliseconds allowed for every QTRY wait on the line.
constexpr int lineTimeout = 20000; // a full pass over three units takes about 7.5 s

// Expected horizontal headers in column order; scanFillsTableThenStops compares all twelve.
const QStringList columnHeaders = {"Scale",    "Offset",       "Pulse Width", "Dead Time",
                                   "Sensor 0", "Sensor 0 Avg", "Sensor 1",    "Sensor 1 Avg",
                                   "Sensor 2", "Sensor 2 Avg", "Sensor 3",    "Sensor 3 Avg"};

// The engine's clock running ten times fast, so a 5 s response time-out passes in 0.5 s.
void speedUpEngineClock()
{
    // Elapsed real time since this moment is multiplied by 10, e.g. 0.5 s real reads as 5 s; the
    // engine's timers see it from the call on, until cleanup resets the clock.
    const auto origin = std::chrono::steady_clock::now();
    kesto::KTimer::setClock(
        [origin] { return origin + (std::chrono::steady_clock::now() - origin) * 10; });
}

QString signedText(std::uint16_t registerValue)
{
    // Reads the 16 bits as signed, e.g. 0xffff gives "-1" and 32767 stays "32767".
    return QString::number(static_cast<std::int16_t>(registerValue));
}

QString microsecondsText(std::uint16_t ticks)
{
    // Ticks times 6.46, cut toward zero by the cast, e.g. 80 gives 516.8 and "516", 0xffff gives
    // 423356.1 and "423356".
    return QString::number(static_cast<qint64>(ticks * 6.46));
}

} // namespace

class TestMainWindowScan : public QObject
{
    Q_OBJECT

private:
    // qFatal ends the whole test run, not only the current test, when a widget is missing.
    template <typename T> T* widget(const char* name)
    {
        auto* found = window->findChild<T*>(name);
        if (found == nullptr)
            qFatal("no widget %s", name);
        return found;
    }

    QString message() { return widget<QLabel>("lblMessage")->text(); }
    // Null until a search has installed a model.
    QAbstractItemModel* table() { return widget<QTableView>("tableView")->model(); }
    QString cell(int row, int column) { return table()->index(row, column).data().toString(); }
    // The window's engine, for checks on its port and running state.
    const ReceiverNetwork& network() { return window->receiverNetwork(); }

    // Scan, Stop, Send enabled as in the Scanning state, or as in Idle.
    bool scanning()
    {
        return !widget<QPushButton>("pbScan")->isEnabled() &&
               widget<QPushButton>("pbStopScan")->isEnabled() &&
               widget<QPushButton>("pbSend")->isEnabled();
    }
    bool idle()
    {
        return widget<QPushButton>("pbScan")->isEnabled() &&
               !widget<QPushButton>("pbStopScan")->isEnabled() &&
               !widget<QPushButton>("pbSend")->isEnabled();
    }

    // Rows start as "0" when the search finds them, so every Scale cell equal to the given value
    // means each unit has been read with that scale; false while there is no model.
    bool allRowsReported(int units, const QString& scale)
    {
        if (table() == nullptr || table()->rowCount() != units)
            return false;
        for (int row = 0; row < units; ++row) {
            if (cell(row, 0) != scale)
                return false;
        }
        return true;
    }

    // Stop from the window and wait for the engine to close the port at the unit boundary.
    void stopScan()
    {
        widget<QPushButton>("pbStopScan")->click();
        // The buttons return to Idle before the port closes, so the port is waited for separately,
        // and the stop message is expected only after that.
        QVERIFY(idle());
        QTRY_VERIFY_WITH_TIMEOUT(!network().serialPort().isOpen(), lineTimeout);
        QCOMPARE(message(), QString("Scan has been stopped."));
    }

    // A fresh data directory from each init.
    std::unique_ptr<QTemporaryDir> temp;
    // Built inside each test, after its simulated line exists; destroyed in cleanup.
    std::unique_ptr<Trelvo> window;

private slots:
    void init()
    {
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        // The tests place the com alias files and settings.ovix in this directory, where the
        // window looks for them, as the expected tooltips show.
        qputenv("TRELVO_DATA_DIR", temp->path().toUtf8());
    }

    void cleanup()
    {
        // The window is destroyed before the engine clock is reset.
        window.reset();
        kesto::KTimer::setClock({});
    }

    // COM3's alias may be a file holding a URL: the scan reaches the units through the device
    // server as through the device itself.
    void scanThroughAnAliasFileHoldingAUrl_data()
    {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("raw TCP") << false;
        QTest::newRow("RFC 2217") << true;
    }
    void scanThroughAnAliasFileHoldingAUrl()
    {
        QFETCH(bool, rfc2217);
        // Three units; the alias com3 in the data directory is replaced below.
        SimulatedLine line(temp->path(), 3, 3);
        QVERIFY(line.aliasOk);
        // Unit 2's register 2 at 100, so the second row's Pulse Width differs from the first: 100
        // gives "646", 80 gives "516".
        line.model.setConfigRegister(2, 2, 100);
        line.simulator.start();
        const Ser2netServer server(line.simulator.devicePath());
        const std::string url = rfc2217 ? server.rfc2217Url() : server.rawUrl();
        const QString alias = temp->path() + "/com3";
        // The existing alias goes first; it is then written as a plain file holding the URL and a
        // newline.
        QVERIFY(QFile::remove(alias));
        QFile file(alias);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(url + "\n"));
        file.close();
        window = std::make_unique<Trelvo>();

        widget<QPushButton>("pbScan")->click();
        QTRY_VERIFY_WITH_TIMEOUT(allRowsReported(3, "3"), lineTimeout);
        // The port's device path is the URL without the trailing newline.
        QCOMPARE(network().serialPort().devicePath(), url);
        QCOMPARE(cell(0, 2), microsecondsText(80));
        QCOMPARE(cell(1, 2), microsecondsText(100));
        stopScan();
    }

    // Rows of "0" appear with the search and fill with each unit's registers: signed values,
    // times in microseconds from the register's unsigned 16 bits.
    void scanFillsTableThenStops()
    {
        SimulatedLine line(temp->path(), 3, 3);
        QVERIFY(line.aliasOk);
        // Unit 1's Scale and Pulse Width at 0xffff and its Dead Time at 100; unit 3's Offset and
        // Pulse Width at 32767; unit 2 keeps the model's values.
        line.model.setConfigRegister(1, 0, 0xffff);
        line.model.setConfigRegister(1, 2, 0xffff);
        line.model.setConfigRegister(1, 3, 100);
        line.model.setConfigRegister(3, 1, 32767);
        line.model.setConfigRegister(3, 2, 32767);
        line.simulator.start();
        window = std::make_unique<Trelvo>();
        // The table stays disabled until a search finds units.
        QVERIFY(!widget<QTableView>("tableView")->isEnabled());

        widget<QPushButton>("pbScan")->click();
        QVERIFY(scanning());
        QCOMPARE(message(), QString("Begin scan for receiver units..."));

        // The rows appear from the search before any unit has been read.
        QTRY_VERIFY_WITH_TIMEOUT(table() != nullptr && table()->rowCount() == 3, lineTimeout);
        QCOMPARE(message(), QString("Search complete. 3 receiver units detected."));
        QVERIFY(widget<QTableView>("tableView")->isEnabled());
        QCOMPARE(table()->columnCount(), 12);
        for (int column = 0; column < 12; ++column)
            QCOMPARE(table()->headerData(column, Qt::Horizontal).toString(), columnHeaders[column]);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(table()->headerData(row, Qt::Vertical).toString(), QString::number(row));
            for (int column = 0; column < 12; ++column)
                QCOMPARE(cell(row, column), QString("0"));
        }

        // Waits for the read pass: unit 1's Scale of 0xffff reads "-1".
        QTRY_VERIFY_WITH_TIMEOUT(cell(0, 0) == "-1" && cell(1, 0) == "3" && cell(2, 0) == "3",
                                 lineTimeout);
        QVERIFY(scanning());

        // Stop is immediate for the window; the engine finishes its unit first, so the port
        // is still held and a new scan cannot open it yet.
        widget<QPushButton>("pbStopScan")->click();
        QVERIFY(idle());
        // The window is Idle while the engine still holds the port.
        QVERIFY(network().serialPort().isOpen());
        // A scan now cannot open the port, leaves the window Idle and puts the cause in the
        // tooltip.
        widget<QPushButton>("pbScan")->click();
        QVERIFY(idle());
        QCOMPARE(message(), QString("Failed to open serial port."));
        QCOMPARE(widget<QLabel>("lblMessage")->toolTip(),
                 QString("COM3 (%1/com3) is still open: the last scan stops after the unit it "
                         "is reading.")
                     .arg(temp->path()));
        QTRY_VERIFY_WITH_TIMEOUT(!network().serialPort().isOpen(), lineTimeout);
        QCOMPARE(message(), QString("Scan has been stopped."));
        // The line stops before the model's values are compared with the table.
        line.simulator.stop();

        // Pulse Width and Dead Time per row: unit 1 0xffff gives 423356 and 100 gives 646, unit 2
        // 80 gives 516 and 750 gives 4845, unit 3 32767 gives 211674 and 750 gives 4845.
        const QStringList expectedTimes = {"423356", "646", "516", "4845", "211674", "4845"};
        for (int row = 0; row < 3; ++row) {
            const unsigned int unit = row + 1;
            QCOMPARE(cell(row, 2), expectedTimes[2 * row]);
            QCOMPARE(cell(row, 3), expectedTimes[2 * row + 1]);
            // The expected row from the model: four registers, then each sensor's value and
            // average.
            QStringList expected = {signedText(line.model.configRegister(unit, 0)),
                                    signedText(line.model.configRegister(unit, 1)),
                                    microsecondsText(line.model.configRegister(unit, 2)),
                                    microsecondsText(line.model.configRegister(unit, 3))};
            for (unsigned int sensor = 0; sensor < 4; ++sensor)
                expected << signedText(line.model.sensorValue(unit, sensor))
                         << signedText(line.model.sensorAverage(unit, sensor));
            QStringList shown;
            for (int column = 0; column < 12; ++column)
                shown << cell(row, column);
            QCOMPARE(shown, expected);
        }
        QCOMPARE(cell(0, 0), QString("-1"));
        QCOMPARE(cell(2, 1), QString("32767"));
    }

    // A new search installs a new delegate; the window deletes the one it replaces and, when
    // it goes, the last one. A scan that opens the port clears an earlier failure's tooltip.
    void newSearchReplacesDelegate()
    {
        SimulatedLine line(temp->path(), 1, 3);
        QVERIFY(line.aliasOk);
        line.simulator.start();
        window = std::make_unique<Trelvo>();
        auto* view = widget<QTableView>("tableView");

        widget<QPushButton>("pbScan")->click();
        QTRY_VERIFY_WITH_TIMEOUT(table() != nullptr && table()->rowCount() == 1, lineTimeout);
        // QPointer turns null once the delegate is deleted.
        QPointer<QAbstractItemDelegate> first = view->itemDelegate();
        QVERIFY(qobject_cast<KQCellDelegate*>(first) != nullptr);
        widget<QPushButton>("pbStopScan")->click();
        // Scanning while the stopping engine holds the port fails and sets the tooltip.
        widget<QPushButton>("pbScan")->click();
        QVERIFY(!widget<QLabel>("lblMessage")->toolTip().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!network().serialPort().isOpen(), lineTimeout);

        // Once the port has closed, a scan opens it and clears the tooltip.
        widget<QPushButton>("pbScan")->click();
        QVERIFY(scanning());
        QVERIFY(widget<QLabel>("lblMessage")->toolTip().isEmpty());
        // The replacement is installed when the new search completes.
        QTRY_VERIFY_WITH_TIMEOUT(view->itemDelegate() != first.data(), lineTimeout);
        QVERIFY(first.isNull());
        QPointer<QAbstractItemDelegate> last = view->itemDelegate();
        QVERIFY(qobject_cast<KQCellDelegate*>(last) != nullptr);
        // Destroying the window deletes the last delegate too.
        window.reset();
        QVERIFY(last.isNull());
    }

    // A line that never answers, or one that disappears while polled: the time-out returns the
    // window to Idle with the port closed, and a new scan can start.
    void silenceEndsInIdle_data()
    {
        QTest::addColumn<bool>("vanishWhilePolling");
        QTest::addColumn<int>("rows");
        QTest::newRow("silent from the start") << false << 0;
        QTest::newRow("device vanishes while polled") << true << 2;
    }

    void silenceEndsInIdle()
    {
        QFETCH(bool, vanishWhilePolling);
        QFETCH(int, rows);
        SimulatedLine line(temp->path(), 2, 3);
        QVERIFY(line.aliasOk);
        // Silent: no unit ever answers. Otherwise the line works until vanish().
        line.model.faults().silent = !vanishWhilePolling;
        line.simulator.start();
        window = std::make_unique<Trelvo>();
        // In the silent case the clock is sped up before the scan, so the first time-out comes
        // after about 0.5 s.
        if (!vanishWhilePolling)
            speedUpEngineClock();

        widget<QPushButton>("pbScan")->click();
        QVERIFY(scanning());
        if (vanishWhilePolling) {
            QTRY_VERIFY_WITH_TIMEOUT(allRowsReported(2, "3"), lineTimeout);
            line.simulator.vanish();
            // Speeding up only now keeps the search and reads before the vanish at real speed.
            speedUpEngineClock();
        }
        QTRY_VERIFY_WITH_TIMEOUT(idle(), lineTimeout);
        QCOMPARE(message(), QString("Timeout. No reponse from network. Check connection."));
        QVERIFY(!network().isRunning());
        QVERIFY(!network().serialPort().isOpen());
        // The table is enabled only when the search found units, and it keeps their rows after the
        // time-out.
        QCOMPARE(widget<QTableView>("tableView")->isEnabled(), vanishWhilePolling);
        QCOMPARE(table() == nullptr ? 0 : table()->rowCount(), rows);

        // The silent case also shows that a new scan can start after the time-out.
        if (!vanishWhilePolling) {
            widget<QPushButton>("pbScan")->click();
            QVERIFY(scanning());
            QCOMPARE(message(), QString("Begin scan for receiver units..."));
        }
    }

    // Send asks first; Yes writes the sliders' values into every unit at the next boundary.
    void sendConfiguration()
    {
        SimulatedLine line(temp->path(), 3, 3);
        QVERIFY(line.aliasOk);
        line.simulator.start();
        window = std::make_unique<Trelvo>();
        // Values to be sent; the comments give the ticks the units should receive.
        widget<QSlider>("sliderInertia")->setValue(7);
        widget<QSlider>("sliderThreshold")->setValue(120);
        widget<QSlider>("sliderPulseLength")->setValue(1000); // 154 ticks
        widget<QSlider>("sliderDeadTime")->setValue(2000);    // 309 ticks
        widget<QPushButton>("pbScan")->click();
        QTRY_VERIFY_WITH_TIMEOUT(table() != nullptr && table()->rowCount() == 3, lineTimeout);

        // Answers used in order: No for the first Send, Yes for the second.
        ModalScript script;
        script.answer(QMessageBox::No);
        script.answer(QMessageBox::Yes);
        widget<QPushButton>("pbSend")->click();
        // The refused Send leaves the search message in place.
        QCOMPARE(message(), QString("Search complete. 3 receiver units detected."));
        widget<QPushButton>("pbSend")->click();
        QCOMPARE(message(), QString("Preparing to download..."));
        // Both questions were shown, each recorded by its title.
        QCOMPARE(script.seen(),
                 QStringList({"Send Configuration? (child)", "Send Configuration? (child)"}));
        QVERIFY(scanning());

        QTRY_COMPARE_WITH_TIMEOUT(message(),
                                  QString("Download to unit 3 complete. Network download "
                                          "complete."),
                                  lineTimeout);
        QVERIFY(scanning());
        // Scale 7 read back from every unit.
        QTRY_VERIFY_WITH_TIMEOUT(allRowsReported(3, "7"), lineTimeout);
        stopScan();
        line.simulator.stop();
        for (unsigned int unit = 1; unit <= 3; ++unit) {
            for (unsigned int reg = 0; reg < 4; ++reg)
                QCOMPARE(line.model.configRegister(unit, reg),
                         (std::array<std::uint16_t, 4>{7, 120, 154, 309}[reg]));
            QCOMPARE(cell(unit - 1, 1), QString("120"));
            // 154 ticks read back as 994.84, cut to "994", and 309 as 1996.14, "1996", not the
            // sliders' 1000 and 2000.
            QCOMPARE(cell(unit - 1, 2), QString("994"));
            QCOMPARE(cell(unit - 1, 3), QString("1996"));
        }
    }

    // No keeps the window and the engine running; Yes stops the engine and closes.
    void closeAsksFirst()
    {
        SimulatedLine line(temp->path(), 1, 3);
        QVERIFY(line.aliasOk);
        line.simulator.start();
        window = std::make_unique<Trelvo>();
        window->show();
        widget<QPushButton>("pbScan")->click();

        ModalScript script;
        script.answer(QMessageBox::No);
        // The refused close returns false; the window stays visible and the engine keeps scanning.
        QVERIFY(!window->close());
        QVERIFY(window->isVisible());
        QVERIFY(network().isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(allRowsReported(1, "3"), lineTimeout);

        script.answer(QMessageBox::Yes);
        // The engine stops after the window closes, so its stop is waited for.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
        QCOMPARE(script.seen(), QStringList({"Exit Trelvo? (child)", "Exit Trelvo? (child)"}));
        QTRY_VERIFY_WITH_TIMEOUT(!network().isRunning(), lineTimeout);
        QVERIFY(!network().serialPort().isOpen());
    }

    // The message centre keeps the engine's text; the tooltip names the device and the reason.
    void portFailureIsExplained_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such device") << "none" << 12 << "no such device";
        QTest::newRow("not a serial device") << "file" << 4 << "not a serial device";
        QTest::newRow("in use") << "held" << 5 << "in use by another program";
        QTest::newRow("permission denied")
            << "locked" << 6 << "permission denied (join the 'dialout' group to use serial ports)";
    }

    void portFailureIsExplained()
    {
        QFETCH(QString, cause);
        QFETCH(int, port);
        QFETCH(QString, reason);
        // Removing permissions cannot keep root out, so that row is skipped for root.
        if (cause == "locked" && ::geteuid() == 0)
            QSKIP("root opens any device");

        const QString alias = temp->path() + "/com" + QString::number(port);
        QString device = alias;
        ovixsim::DeviceModel model(1);
        ovixsim::PtySimulator simulator(model);
        kesto::KSerialPort holder;
        // No alias file: COM12 is expected to lead to /dev/ttyS11, which must not exist here.
        if (cause == "none") {
            device = "/dev/ttyS" + QString::number(port - 1);
            QVERIFY(!QFile::exists(device));
        } else if (cause == "file") {
            // Any regular file serves; runSql makes one, then the alias links to it.
            QVERIFY(runSql(temp->path() + "/not-a-port", "CREATE TABLE t (x TEXT);"));
            QVERIFY(QFile::link(temp->path() + "/not-a-port", alias));
        } else {
            QVERIFY(QFile::link(QString::fromStdString(simulator.devicePath()), alias));
            if (cause == "held") {
                // Another port object opens the same alias first, so the window finds it in use.
                holder.setPortName(alias.toStdString());
                holder.setBaudRate(19200);
                QVERIFY(holder.open() > 0);
            } else {
                // Clears every permission on the pseudo-terminal device.
                QCOMPARE(::chmod(simulator.devicePath().c_str(), 0), 0);
            }
        }
        // Settings selecting COM<port>, so the window opens that alias.
        QVERIFY(writeSettingsFile(temp->path() + "/settings.ovix", port));
        window = std::make_unique<Trelvo>();

        widget<QPushButton>("pbScan")->click();
        QVERIFY(idle());
        QCOMPARE(message(), QString("Failed to open serial port."));
        QCOMPARE(widget<QLabel>("lblMessage")->toolTip(),
                 QString("COM%1 (%2): %3").arg(port).arg(device, reason));
    }

    // After a Send, the pass that reads the units back names those that did not keep what they
    // were sent; units that kept it are not named.
    void unitThatIgnoresTheWriteIsNamed()
    {
        SimulatedLine line(temp->path(), 3, 3);
        QVERIFY(line.aliasOk);
        // Unit 2 does not keep a written configuration.
        line.model.faults().stubbornUnit = 2;
        line.simulator.start();
        window = std::make_unique<Trelvo>();
        widget<QSlider>("sliderInertia")->setValue(7);
        widget<QSlider>("sliderThreshold")->setValue(120);
        widget<QPushButton>("pbScan")->click();
        QTRY_VERIFY_WITH_TIMEOUT(table() != nullptr && table()->rowCount() == 3, lineTimeout);

        ModalScript script;
        script.answer(QMessageBox::Yes);
        widget<QPushButton>("pbSend")->click();
        QTRY_COMPARE_WITH_TIMEOUT(message(),
                                  QString("Download to unit 3 complete. Network download "
                                          "complete."),
                                  lineTimeout);
        // The read-back pass names unit 2 after the download message.
        QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Unit 2 did not keep the configuration sent."),
                                  lineTimeout);
        // Waits until the read-back reaches unit 3; the message about unit 2 stays.
        QTRY_VERIFY_WITH_TIMEOUT(cell(2, 0) == "7", lineTimeout);
        QCOMPARE(message(), QString("Unit 2 did not keep the configuration sent."));
        QCOMPARE(cell(0, 0), QString("7"));
        // Unit 2 still shows its old Scale.
        QCOMPARE(cell(1, 0), QString("3"));
        stopScan();
    }

    // A second search shows only the units it found; the tooltip that the port is still open
    // goes once the port has closed.
    void secondSearchReplacesTheRows()
    {
        SimulatedLine three(temp->path(), 3, 3);
        QVERIFY(three.aliasOk);
        three.simulator.start();
        // A line of one unit, reachable only once COM3 is pointed at it.
        ovixsim::DeviceModel singleModel(1);
        // A second line with one unit, not yet linked.
        ovixsim::PtySimulator single(singleModel);
        single.setPacing(true);
        single.start();
        window = std::make_unique<Trelvo>();
        widget<QPushButton>("pbScan")->click();
        QTRY_VERIFY_WITH_TIMEOUT(table() != nullptr && table()->rowCount() == 3, lineTimeout);

        widget<QPushButton>("pbStopScan")->click();
        widget<QPushButton>("pbScan")->click();
        // The rescan while the port is still held fails with this tooltip.
        QVERIFY(widget<QLabel>("lblMessage")->toolTip().contains("is still open"));
        QTRY_VERIFY_WITH_TIMEOUT(!network().serialPort().isOpen(), lineTimeout);
        // The tooltip clears once the port closes, without another scan.
        QTRY_VERIFY_WITH_TIMEOUT(widget<QLabel>("lblMessage")->toolTip().isEmpty(), lineTimeout);

        // COM3 now leads to the line with one unit.
        const QString alias = temp->path() + "/com3";
        // The alias now links to the one-unit line.
        QVERIFY(QFile::remove(alias));
        QVERIFY(QFile::link(QString::fromStdString(single.devicePath()), alias));
        widget<QPushButton>("pbScan")->click();
        QVERIFY(scanning());
        QTRY_COMPARE_WITH_TIMEOUT(message(), QString("Search complete. 1 receiver units detected."),
                                  lineTimeout);
        // The rows of the earlier three-unit search are gone.
        QCOMPARE(table()->rowCount(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(allRowsReported(1, "3"), lineTimeout);
        stopScan();
    }
};

// Builds the application object and runs each private slot as a test, init before and cleanup
// after each one.
QTEST_MAIN(TestMainWindowScan)
#include "test_main_window_scan.moc"
