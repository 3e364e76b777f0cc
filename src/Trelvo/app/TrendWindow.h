#pragma once

#include <QWidget>
#include <Trelvo/trends/TrendHistory.h>
#include <vector>

namespace trelvo {
class TrendWidget;
}

// The trend of one or more units of the receiver table, in a window of its own: the reports
// the window received since the program started, live as new ones come.
class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    // units in ascending order; the history is the table's and outlives the window.
    TrendWindow(const trelvo::TrendHistory& history, std::vector<unsigned int> units,
                QWidget* parent);

    const std::vector<unsigned int>& units() const { return units_; }
    // A unit has reported: the chart takes it in when the unit is one of its own.
    void noteReport(unsigned int unit);
    trelvo::TrendWidget* trend() const { return trend_; }

    // "Unit 3 — Trend", "Units 1, 2 and 3 — Trend".
    static QString titleFor(const std::vector<unsigned int>& units);

private:
    std::vector<unsigned int> units_;
    trelvo::TrendWidget* trend_;
};
