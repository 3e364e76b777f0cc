/*
 * Opens a top-level trend window for the given units, charting them from the table's shared
 * history, and refreshes it as reports arrive. The window deletes itself when closed, and the
 * Cancel key (usually Escape) closes it.
 */
#include "TrendWindow.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>
#include <Trelvo/trends/TrendWidget.h>
#include <algorithm>

TrendWindow::TrendWindow(const trelvo::TrendHistory& history, std::vector<unsigned int> units,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), units_(std::move(units)), trend_(new trelvo::TrendWidget(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("TrendWindow");
    setWindowTitle(titleFor(units_));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(trend_);

    // Each unit becomes its own source and legend entry, in the order given, so legend names line
    // up with the sources.
    std::vector<trelvo::TrendSource> sources;
    QStringList names;
    for (const unsigned int unit : units_) {
        sources.push_back({{}, {}, unit});
        names << tr("Unit %1").arg(unit);
    }
    trend_->setSources(&history, std::move(sources), names);
    auto* close = new QShortcut(QKeySequence::Cancel, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    resize(900, 560);
}

// Reports from units this window does not chart are ignored, so the chart does not redraw for
// them.
void TrendWindow::noteReport(unsigned int unit)
{
    if (std::find(units_.begin(), units_.end(), unit) != units_.end())
        trend_->refresh();
}

// With more than one unit, the last number is split off to join with "and". For example, {1, 2, 3}
// becomes "1, 2" and "3", giving "Units 1, 2 and 3 — Trend".
QString TrendWindow::titleFor(const std::vector<unsigned int>& units)
{
    if (units.size() == 1)
        return tr("Unit %1 — Trend").arg(units.front());
    QStringList numbers;
    for (const unsigned int unit : units)
        numbers << QString::number(unit);
    const QString last = numbers.takeLast();
    return tr("Units %1 and %2 — Trend").arg(numbers.join(", "), last);
}
