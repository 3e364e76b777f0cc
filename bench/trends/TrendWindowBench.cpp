// The window's cost of trend windows: CPU and memory of the real window polling 255 simulated
// units for an hour's worth of its 100 ms engine steps, first with no trend window and then
// with eight open, side by side in one run. Steps come every millisecond, a hundred times the
// timer's pace (the simulator answers at once, and the engine takes an answer only whole), and
// every step lets the window paint, as the event loop would. Only the process's CPU counts.
//
// trelvo-bench-trend-window [steps]   (default 36000: an hour of steps)

#include "ReceiverTableTools.h"
#include "Trelvo.h"
#include "TrendWindow.h"
#include "test_settings_support.h"

#include <OvixSim/DeviceModel.h>
#include <OvixSim/PtySimulator.h>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimerEvent>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The window, with its timer's step at hand.
class SteppedWindow : public Trelvo
{
public:
    void step()
    {
        QTimerEvent tick(0);
        timerEvent(&tick);
    }
};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

long residentKilobytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

struct Run
{
    double cpu;
    long reports;
    long rssAfter;
};

// Steps the window's engine as its timer would, letting it paint after each step.
Run runSteps(SteppedWindow& window, long steps, long& reportCount)
{
    const long reportsBefore = reportCount;
    const double start = cpuSeconds();
    for (long step = 0; step < steps; ++step) {
        window.step();
        QApplication::processEvents();
        QThread::usleep(1000);
    }
    return {cpuSeconds() - start, reportCount - reportsBefore, residentKilobytes()};
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const long steps = argc > 1 ? std::stol(argv[1]) : 36000;
    QTemporaryDir data;
    qputenv("TRELVO_DATA_DIR", data.path().toUtf8());

    ovixsim::DeviceModel model(255);
    ovixsim::PtySimulator simulator(model);
    simulator.setPacing(false);
    if (!QFile::link(QString::fromStdString(simulator.devicePath()), data.filePath("com3")) ||
        !writeSettingsFile(data.filePath("settings.ovix"), 3)) {
        std::fprintf(stderr, "cannot make the port alias and the settings\n");
        return 1;
    }
    simulator.start();

    SteppedWindow window;
    window.resize(1366, 768);
    window.show();
    long reports = 0;
    QObject::connect(&window, &Trelvo::receiverReported, [&reports] { ++reports; });
    window.findChild<QPushButton*>("pbScan")->click();
    // The first pass also reads every unit's configuration; both runs start after it.
    for (int round = 0; reports < 255; ++round) {
        if (round == 200) {
            std::fprintf(stderr, "the first pass did not end: %s\n",
                         qPrintable(window.findChild<QLabel*>("lblMessage")->text()));
            return 1;
        }
        runSteps(window, 100, reports);
    }
    const long rssStart = residentKilobytes();

    const Run alone = runSteps(window, steps, reports);
    auto* tools = window.findChild<ReceiverTableTools*>();
    for (unsigned int unit = 1; unit <= 8; ++unit)
        tools->showTrend({unit})->resize(900, 560);
    const long rssWindows = residentKilobytes();
    // In quarters, so the memory shows whether it keeps growing.
    Run withTrends = {0, 0, 0};
    std::vector<long> rssQuarters;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const Run part = runSteps(window, steps / 4, reports);
        withTrends = {withTrends.cpu + part.cpu, withTrends.reports + part.reports, part.rssAfter};
        rssQuarters.push_back(part.rssAfter);
    }

    std::printf("255 units, %ld engine steps of the window (%.1f hours at 100 ms) per run\n", steps,
                steps / 36000.0);
    std::printf("%-22s %8.2f s CPU  %6ld reports  RSS %7ld kB -> %7ld kB\n", "no trend window",
                alone.cpu, alone.reports, rssStart, alone.rssAfter);
    std::printf("%-22s %8.2f s CPU  %6ld reports  RSS %7ld kB -> %7ld kB\n", "8 trend windows",
                withTrends.cpu, withTrends.reports, rssWindows, withTrends.rssAfter);
    std::printf("RSS after each quarter with 8 trend windows: %ld, %ld, %ld, %ld kB\n",
                rssQuarters[0], rssQuarters[1], rssQuarters[2], rssQuarters[3]);
    std::printf("CPU ratio %.2fx (goal <= 1.5x); history %zu samples of %u units\n",
                withTrends.cpu / alone.cpu, tools->history().size(),
                unsigned(tools->history().sources().size()));
    simulator.stop();
    return 0;
}
