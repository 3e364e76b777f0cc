// The main window's controls without a receiver line: construction, presets, slider handlers
// and the settings button.

#include "Trelvo.h"
#include "test_settings_support.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// One slider, its spin box and the engine value it writes (pulse length and dead time read
// back in microseconds, so 510 stands for 79 ticks and 4845 for 750).
struct Control
{
    const char* slider;
    const char* spinBox;
    // Reads this control's current value from the window's ReceiverNetwork.
    std::function<int(const ReceiverNetwork&)> engine;
};

// The order matters, because indices 0 to 3 are used by the ranges table in construction and by
// the control column of sliderHandlers.
const Control controls[] = {
    {"sliderInertia", "editInertia",
     [](const ReceiverNetwork& n) {
         return int(n.inertia);
     }},
    {"sliderThreshold", "editThreshold",
     [](const ReceiverNetwork& n) {
         return int(n.threshold);
     }},
    {"sliderPulseLength", "editPulseLength",
     [](const ReceiverNetwork& n) {
         return n.getPulseLength();
     }},
    {"sliderDeadTime", "editDeadTime",
     [](const ReceiverNetwork& n) {
         return n.getDeadTime();
     }},
};

// Slider, spin box and engine value of every control, in the order of the table above.
QList<int> controlState(const Trelvo& window)
{
    // Three numbers per control, twelve in all, so a single comparison covers every slider, spin
    // box and engine value.
    QList<int> state;
    for (const Control& control : controls)
        state << window.findChild<QSlider*>(control.slider)->value()
              << window.findChild<QSpinBox*>(control.spinBox)->value()
              << control.engine(window.receiverNetwork());
    return state;
}

} // namespace

class TestMainWindowControls : public QObject
{
    Q_OBJECT

private:
    // qFatal ends the run when a widget is missing, so no later line dereferences null.
    template <typename T> T* widget(const Trelvo& window, const char* name)
    {
        auto* found = window.findChild<T*>(name);
        if (found == nullptr)
            qFatal("no widget %s", name);
        return found;
    }

    std::unique_ptr<QTemporaryDir> temp;

private slots:
    // Runs before each test function and each data row, so no settings file carries over between
    // them.
    void init()
    {
        // Assigning the new folder deletes the previous one.
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        qputenv("TRELVO_DATA_DIR", temp->path().toUtf8());
    }

    void construction_data()
    {
        QTest::addColumn<int>("storedPort"); // 0: no settings file, the operator declines
        QTest::addColumn<int>("port");
        QTest::addColumn<QStringList>("questions");
        // A stored port is used as it is and no question appears. With no file the window asks
        // once, and after No the port is 3.
        QTest::newRow("stored port 12") << 12 << 12 << QStringList();
        QTest::newRow("no settings, declined")
            << 0 << 3 << QStringList({"Settings not configured."});
    }

    void construction()
    {
        QFETCH(int, storedPort);
        QFETCH(int, port);
        QFETCH(QStringList, questions);
        if (storedPort != 0)
            QVERIFY(writeSettingsFile(temp->path() + "/settings.ovix", storedPort));
        ModalScript script;
        // The answer must be scripted before the window is built, because the question comes
        // during construction.
        if (storedPort == 0)
            script.answer(QMessageBox::No);

        Trelvo window;
        QCOMPARE(script.seen(), questions);
        QCOMPARE(window.trelvoSettings().comPort, port);
        QCOMPARE(window.windowTitle(), QString("Trelvo Lite"));
        QCOMPARE(widget<QLabel>(window, "lblMessage")->text(),
                 QString("Ready. Click \"Scan Receiver Units\" to begin."));
        QVERIFY(widget<QPushButton>(window, "pbScan")->isEnabled());
        QVERIFY(!widget<QPushButton>(window, "pbStopScan")->isEnabled());
        QVERIFY(!widget<QPushButton>(window, "pbSend")->isEnabled());
        QVERIFY(!widget<QTableView>(window, "tableView")->isEnabled());

        // 516 us on the slider stores 79 ticks, which read back as 510 us.
        QCOMPARE(controlState(window),
                 QList<int>({3, 3, 3, 50, 50, 50, 516, 510, 510, 4845, 4845, 4845}));
        // The columns used here are the minimum, the maximum and the slider tick interval.
        const int ranges[][4] = {
            {1, 10, 1, 1}, {2, 255, 10, 1}, {7, 5000, 1000, 1}, {7, 10000, 1000, 1}};
        // Each slider must share both bounds with its spin box.
        for (int i = 0; i < 4; ++i) {
            auto* slider = widget<QSlider>(window, controls[i].slider);
            auto* spinBox = widget<QSpinBox>(window, controls[i].spinBox);
            QCOMPARE(slider->minimum(), ranges[i][0]);
            QCOMPARE(spinBox->minimum(), ranges[i][0]);
            QCOMPARE(slider->maximum(), ranges[i][1]);
            QCOMPARE(spinBox->maximum(), ranges[i][1]);
            QCOMPARE(slider->tickInterval(), ranges[i][2]);
        }
        QCOMPARE(widget<QSlider>(window, "sliderDeadTime")->singleStep(), 1);
    }

    // Presets move the sliders, whose handlers then write spin boxes and engine.
    void presets_data()
    {
        QTest::addColumn<int>("pulseSlider"); // set before the clicks; 0: left alone
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QList<int>>("state");
        // How many times the pulse-length spin box must emit valueChanged during the clicks.
        QTest::addColumn<int>("pulseHandlerRuns");

        // The sensitivity presets change only the threshold (80 near, 50 standard, 15 far), and
        // inertia stays at 3.
        QTest::newRow("near") << 0 << QStringList({"pbSensitivityNear"})
                              << QList<int>({3, 3, 3, 80, 80, 80}) << 0;
        QTest::newRow("standard after far")
            << 0 << QStringList({"pbSensitivityFar", "pbSensitivityStandard"})
            << QList<int>({3, 3, 3, 50, 50, 50}) << 0;
        QTest::newRow("far") << 0 << QStringList({"pbSensitivityFar"})
                             << QList<int>({3, 3, 3, 15, 15, 15}) << 0;
        QTest::newRow("far then near")
            << 0 << QStringList({"pbSensitivityFar", "pbSensitivityNear"})
            << QList<int>({3, 3, 3, 80, 80, 80}) << 0;
        QTest::newRow("default time, already there")
            << 0 << QStringList({"pbDefaultTime"}) << QList<int>({3, 3, 3, 50, 50, 50}) << 0;
        // Default time emits nothing when the slider already sits at 516. After the slider was
        // moved to 1000, it moves it back, so the handler runs once.
        QTest::newRow("default time after moving the slider")
            << 1000 << QStringList({"pbDefaultTime"}) << QList<int>({3, 3, 3, 50, 50, 50}) << 1;
    }

    void presets()
    {
        QFETCH(int, pulseSlider);
        QFETCH(QStringList, clicks);
        QFETCH(QList<int>, state);
        QFETCH(int, pulseHandlerRuns);
        QVERIFY(writeSettingsFile(temp->path() + "/settings.ovix", 3));
        Trelvo window;
        // The slider moves before the spy exists, so this change is not counted.
        if (pulseSlider != 0)
            widget<QSlider>(window, "sliderPulseLength")->setValue(pulseSlider);

        QSignalSpy pulseSpinBox(widget<QSpinBox>(window, "editPulseLength"),
                                &QSpinBox::valueChanged);
        // Buttons are clicked in row order, so for "far then near" the threshold ends at near's
        // value.
        for (const QString& button : clicks)
            widget<QPushButton>(window, button.toLatin1().constData())->click();
        // Pulse length and dead time always end at the defaults: 516 us on the slider, the
        // engine on 79 ticks; 750 ticks of dead time survive the round trip.
        QCOMPARE(controlState(window),
                 state + QList<int>({516, pulseSlider == 0 ? 510 : 516, 510, 4845, 4845, 4845}));
        // pulseHandlerRuns counts only changes made by the clicks.
        QCOMPARE(pulseSpinBox.count(), pulseHandlerRuns);
    }

    // Each handler shows the value first and writes the engine second.
    void sliderHandlers_data()
    {
        QTest::addColumn<int>("control");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("engineBefore");
        QTest::addColumn<int>("engineAfter");
        QTest::newRow("inertia") << 0 << 7 << 3 << 7;
        QTest::newRow("threshold") << 1 << 200 << 50 << 200;
        // 1000 us becomes 154 ticks, which read back as 994 us.
        QTest::newRow("pulse length 1000 us is 154 ticks") << 2 << 1000 << 510 << 994;
        QTest::newRow("dead time 10000 us is 1547 ticks") << 3 << 10000 << 4845 << 9993;
        // The smallest dead time, 7 us, is one tick and reads back as 6 us, below the slider's
        // minimum.
        QTest::newRow("dead time minimum 7 us is 1 tick") << 3 << 7 << 4845 << 6;
    }

    void sliderHandlers()
    {
        QFETCH(int, control);
        QFETCH(int, value);
        QFETCH(int, engineBefore);
        QFETCH(int, engineAfter);
        QVERIFY(writeSettingsFile(temp->path() + "/settings.ovix", 3));
        Trelvo window;
        const Control& under = controls[control];

        QList<int> engineWhenShown;
        // Records the engine value at the moment the spin box changes. A single entry equal to
        // engineBefore shows the spin box is updated before the engine.
        connect(widget<QSpinBox>(window, under.spinBox), &QSpinBox::valueChanged, this,
                [&] { engineWhenShown << under.engine(window.receiverNetwork()); });
        widget<QSlider>(window, under.slider)->setValue(value);
        QCOMPARE(engineWhenShown, QList<int>({engineBefore}));
        QCOMPARE(widget<QSpinBox>(window, under.spinBox)->value(), value);
        // Once the handler returns, the engine holds the converted value.
        QCOMPARE(under.engine(window.receiverNetwork()), engineAfter);
    }

    void settingsButtonEditsPort()
    {
        QVERIFY(writeSettingsFile(temp->path() + "/settings.ovix", 3));
        Trelvo window;
        ModalScript script;
        // The scripted dialog picks port 8 and accepts, and seen() records it by its title, which
        // shows the port it opened with.
        script.settingsDialog(8, true);
        widget<QPushButton>(window, "pbSettings")->click();
        QCOMPARE(script.seen(), QStringList({"Dialog COM3"}));
        QCOMPARE(window.trelvoSettings().comPort, 8);
        // The new port is also written to the settings file as the value of its first row.
        QCOMPARE(readSettingsRows(temp->path() + "/settings.ovix")[0].value, QString("8"));
    }
};

// Creates the application object and runs every private slot as a test, calling init before each
// one.
QTEST_MAIN(TestMainWindowControls)
#include "test_main_window_controls.moc"
