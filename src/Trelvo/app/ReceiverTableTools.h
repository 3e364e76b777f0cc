#pragma once

#include <QObject>
#include <QPointer>
#include <Trelvo/trends/TrendHistory.h>
#include <vector>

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
    ReceiverTableTools(Trelvo& window, QTableView* view);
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
    // The rows selected in the table, as unit numbers in ascending order.
    std::vector<unsigned int> selectedUnits() const;
    QAction* addAction(const char* name, const QString& text);

    Trelvo& window_;
    QTableView* view_;
    trelvo::TrendHistory history_;
    std::vector<QPointer<TrendWindow>> trendWindows_;
    ReadingRecording* recording_;
    QAction* showTrend_;
    QAction* copy_;
    QAction* exportTable_;
    QAction* record_;
};
