#pragma once

// The main window scanning simulated units, for the tests of what its table offers: every
// unit report the window shows is kept with its time, as the table's tools receive it.

#include "Trelvo.h"
#include "simulated_line.h"

#include <QFileDialog>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <memory>
#include <vector>

struct ShownReport
{
    unsigned int unit;
    Receiver receiver;
    std::chrono::system_clock::time_point time;
};

class ScanningWindow
{
public:
    static constexpr int lineTimeout = 20000;

    explicit ScanningWindow(unsigned int units)
    {
        qputenv("TRELVO_DATA_DIR", temp.path().toUtf8());
        line = std::make_unique<SimulatedLine>(temp.path(), units, 3);
        line->simulator.start();
        window = std::make_unique<Trelvo>();
        QObject::connect(window.get(), &Trelvo::receiverReported,
                         [this](unsigned int unit, const Receiver& receiver) {
                             reports.push_back({unit, receiver, std::chrono::system_clock::now()});
                         });
        window->show();
        exposed = QTest::qWaitForWindowExposed(window.get());
        window->findChild<QPushButton*>("pbScan")->click();
    }

    ~ScanningWindow() { window.reset(); }

    QTableView* view() const { return window->findChild<QTableView*>("tableView"); }

    std::vector<ShownReport> reportsOf(unsigned int unit) const
    {
        std::vector<ShownReport> own;
        for (const ShownReport& report : reports)
            if (report.unit == unit)
                own.push_back(report);
        return own;
    }

    // Waits, with the line's bound, until the unit has shown count reports in all.
    bool waitForReports(unsigned int unit, std::size_t count) const
    {
        QDeadlineTimer deadline(lineTimeout);
        while (reportsOf(unit).size() < count && !deadline.hasExpired())
            QTest::qWait(50);
        return exposed && reportsOf(unit).size() >= count;
    }

    QTemporaryDir temp;
    std::unique_ptr<SimulatedLine> line;
    std::unique_ptr<Trelvo> window;
    std::vector<ShownReport> reports;
    bool exposed = false;
};

// A file dialog step for ModalScript: picks path and accepts.
inline ModalScript::Step chooseFile(const QString& path)
{
    return [path](QWidget* modal) -> QString {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (dialog == nullptr)
            return QStringLiteral("[no file dialog]");
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept();
        return QString();
    };
}
