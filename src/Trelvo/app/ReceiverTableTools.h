#pragma once

#include <QObject>
#include <QPointer>
#include <Trelvo/receiver/UnitLink.h>
#include <Trelvo/trends/TrendHistory.h>
#include <string>
#include <vector>

class QAbstractItemModel;
class QAction;
class QModelIndex;
class QPoint;
class QTableView;
class QWidget;
class ReadingRecording;
class Receiver;
class TrendWindow;

namespace kesto {
class KTableModel;
}

// What the receiver table offers besides its live rows: a trend window per unit (double-click,
// Enter or "Show trend"), copying rows, exporting the table and recording every report. The
// window hands it its reports and engine steps, without changing what the window itself does;
// the tools know the window only as the parent of their dialogs and trend windows.
class ReceiverTableTools : public QObject
{
    Q_OBJECT

public:
    // table is the window's own, which outlives the tools; model is the one the view shows
    // once the window scans.
    ReceiverTableTools(QWidget& window, QTableView* view, const kesto::KTableModel& table,
                       QAbstractItemModel& model);
    ~ReceiverTableTools() override;

    // A unit's report as the window showed it, from the line on port.
    // A unit's report, with how it was answering, which a recording keeps too.
    void noteReport(const std::string& port, unsigned int unit, const Receiver& receiver,
                    const UnitLink& link);
    // After each step of the window's engine.
    void engineStepped();

    // Every unit's reports since the program started, at least the last hour of each.
    const trelvo::TrendHistory& history() const { return history_; }
    // Opens the trend window of these units, or raises the one already open.
    TrendWindow* showTrend(std::vector<unsigned int> units);

private:
    void activated(const QModelIndex& index);
    void showMenu(const QPoint& position);
    void showSelectedTrend();
    void copySelection();
    void exportTable();
    void toggleRecording();
    void showRecording(bool recording);
    // The units the actions act on: those of the menu while it is open, else the selected ones.
    std::vector<unsigned int> chosenUnits() const;
    // The rows selected in the table, as unit numbers in ascending order.
    std::vector<unsigned int> selectedUnits() const;
    QAction* addAction(const char* name, const QString& text);

    QWidget& window_;
    QTableView* view_;
    const kesto::KTableModel& table_;
    trelvo::TrendHistory history_;
    std::vector<QPointer<TrendWindow>> trendWindows_;
    // Chosen when the menu opened, so reports arriving while it is open change nothing.
    std::vector<unsigned int> menuUnits_;
    ReadingRecording* recording_;
    QAction* showTrend_;
    QAction* copy_;
    QAction* exportTable_;
    QAction* record_;
};
