#pragma once

#include "TrendStore.h"

#include <QStringList>
#include <QWidget>
#include <vector>

class QCategoryAxis;
class QChart;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QTimer;
class QValueAxis;

namespace trelvo {

class TrendChartView;

// One chart of the four sensor values of one or more sources, each with its running average
// as a thinner line of the same colour, over local time. It follows the newest samples over
// the chosen span until the operator zooms or scrolls, and follows again on Resume. Pointing
// at a line tells the exact value and time; the shown samples export as CSV, the chart as PNG.
class TrendWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TrendWidget(QWidget* parent = nullptr);
    ~TrendWidget() override;

    // Shows these sources of the store under the given names. The widget only reads the
    // store, which must live as long as it shows it.
    void setSources(const TrendStore* store, std::vector<TrendSource> sources,
                    const QStringList& names);
    const std::vector<TrendSource>& sources() const { return sources_; }
    // Draws what the history holds now; while following, the newest samples come into view.
    void refresh();
    bool isFollowing() const { return following_; }
    // 1, 10 or 60 minutes or a day (1440) up to the newest sample, or 0 for everything.
    void setSpanMinutes(int minutes);
    // Shows a fixed time range (milliseconds since the epoch) and stops following.
    void showRange(qint64 from, qint64 to);
    // The samples in the shown time range, as the reading log keeps them.
    bool exportCsv(const QString& path) const;
    // The chart under a heading naming the sources and the shown time range, which the image
    // also carries as its Title and Description texts.
    bool exportPng(const QString& path);
    QChart* chart() const { return chart_; }
    // What the chart shows, for an exported image: the sources, and the shown time range.
    QString shownSources() const;
    QString shownRange() const;

public slots:
    void resume();

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Line
    {
        std::size_t source;
        std::array<int, 4> TrendSample::*field;
        std::size_t index;
        // Its place among the source's TrendStore::Lines.
        std::size_t slot;
        QLineSeries* series;
    };

    void buildLines(const QStringList& names);
    // The series for the shown time range; the axes move only while following.
    void redraw();
    void followNewest();
    void fitValues();
    void markTimes(qint64 from, qint64 to);
    void operatorMoved();
    void showValue(const Line& line, const QPointF& point, bool hovering);
    void updateDetails();
    void applyPalette();
    // The source's samples in the shown time range.
    std::vector<TrendSample> shownSamples(const TrendSource& source) const;
    void askExportCsv();
    void askExportPng();
    qint64 shownFrom() const;
    qint64 shownTo() const;

    const TrendStore* store_ = nullptr;
    std::vector<TrendSource> sources_;
    QStringList names_;
    std::vector<Line> lines_;
    QChart* chart_;
    // The series' time axis, unseen; the ticks axis shows its range on round times.
    QDateTimeAxis* timeAxis_;
    QCategoryAxis* timeTicks_;
    QValueAxis* valueAxis_;
    TrendChartView* view_;
    QComboBox* span_;
    QPushButton* resume_;
    QLabel* hover_;
    QLabel* details_;
    QTimer* redrawSoon_;
    bool following_ = true;
    // Set while the widget itself moves the axes, so only the operator's moves pause it.
    bool moving_ = false;
};

} // namespace trelvo
