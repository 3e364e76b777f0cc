#pragma once

#include <QObject>
#include <QPointer>
#include <Trelvo/trends/TrendHistory.h>
#include <vector>

class QAbstractItemModel;
class QAction;
class QModelIndex;
class QPoint;
class QTableView;
class ReadingRecording;
class Receiver;
class Trelvo;
class TrendWindow;

// What the receiver table offers besides its live rows: a trend window per unit (double-click,
// Enter or "Show trend"), copying rows, exporting the table and recording every report. It
// watches the window's reports and timer without changing what the window itself does.
class ReceiverTableTools : public QObject
{
    Q_OBJECT

public:
    // model is the one the view shows once the window scans.
    ReceiverTableTools(Trelvo& window, QTableView* view, QAbstractItemModel& model);
    ~ReceiverTableTools() override;

    // Every unit's reports since the program started, at least the last hour of each.
    const trelvo::TrendHistory& history() const { return history_; }
    // Opens the trend window of these units, or raises the one already open.
    TrendWindow* showTrend(std::vector<unsigned int> units);

private:
    void noteReport(unsigned int unit, const Receiver& receiver);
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

    Trelvo& window_;
    QTableView* view_;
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
