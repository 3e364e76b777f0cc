#pragma once

#include "ReadingLogFeed.h"

#include <QMainWindow>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QListWidget;
class QTimer;

namespace trelvo {

class TrendWidget;

// trelvo-trends: the trend of chosen units of a reading log. The station, the port, the units
// and the time range are picked from what the log holds; the newest day shows first. Following
// the newest rows, it checks the log for new ones every few seconds, cheaply while nothing
// comes.
class TrendViewer : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int checkInterval = 3000;

    // The feed is the opened log; logName is how the log is shown.
    TrendViewer(std::unique_ptr<ReadingLogFeed> feed, const QString& logName,
                QWidget* parent = nullptr);
    ~TrendViewer() override;

    // Chooses a station, a port and units when the log holds them (empty: keep the choice);
    // what it does not hold is named in the text returned, empty when everything matched.
    QString choose(const QString& station, const QString& port, const QList<unsigned int>& units);
    TrendWidget* trend() const { return trend_; }

private:
    void checkForRows();
    void fillStations();
    void fillPorts();
    void fillUnits();
    void showChosen();
    void followOrFix();
    void updateRangeLimits();
    void showStatus(const QString& problem = {});
    static void fillCombo(QComboBox* combo, const QStringList& items);

    std::unique_ptr<ReadingLogFeed> feed_;
    QString logName_;
    QComboBox* station_;
    QComboBox* port_;
    QListWidget* units_;
    QCheckBox* follow_;
    QDateTimeEdit* from_;
    QDateTimeEdit* to_;
    TrendWidget* trend_;
    QTimer* check_;
};

} // namespace trelvo
