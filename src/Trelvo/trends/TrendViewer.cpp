/*
 * Lets the operator pick a station, a port and units from what a ReadingLogFeed holds, and shows
 * them in a TrendWidget. Filling cascades: stations, then the chosen station's ports, then that
 * port's units, then showChosen hands the selected sources and the feed to the widget. A timer
 * polls the feed; only when the log changed are the lists and the range limits rebuilt and the
 * chart refreshed. The follow box decides whether the widget tracks the newest rows or shows the
 * range in the two edits, which are enabled only while not following.
 */
#include "TrendViewer.h"

#include "TrendWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTimer>
#include <set>

namespace trelvo {

TrendViewer::TrendViewer(std::unique_ptr<ReadingLogFeed> feed, const QString& logName,
                         QWidget* parent)
    : QMainWindow(parent), feed_(std::move(feed)), logName_(logName), station_(new QComboBox),
      port_(new QComboBox), units_(new QListWidget),
      follow_(new QCheckBox(tr("&Follow new readings"))), from_(new QDateTimeEdit),
      to_(new QDateTimeEdit), trend_(new TrendWidget), check_(new QTimer(this))
{
    setObjectName("TrendViewer");
    setWindowTitle(tr("%1 — Trelvo Trends").arg(logName));
    station_->setObjectName("comboStation");
    station_->setAccessibleName(tr("Station"));
    port_->setObjectName("comboPort");
    port_->setAccessibleName(tr("Port"));
    units_->setObjectName("listUnits");
    units_->setAccessibleName(tr("Units"));
    units_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    follow_->setObjectName("checkFollow");
    follow_->setChecked(true);
    for (QDateTimeEdit* edit : {from_, to_}) {
        edit->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
        edit->setCalendarPopup(true);
        // Disabled while following, as the box starts; followOrFix enables them once it is
        // cleared.
        edit->setEnabled(false);
    }
    from_->setObjectName("editFrom");
    from_->setAccessibleName(tr("From"));
    to_->setObjectName("editTo");
    to_->setAccessibleName(tr("To"));

    auto* choices = new QFormLayout;
    const auto addRow = [&](const QString& text, QWidget* field) {
        auto* label = new QLabel(text);
        label->setBuddy(field);
        choices->addRow(label, field);
    };
    addRow(tr("&Station:"), station_);
    addRow(tr("&Port:"), port_);
    addRow(tr("&Units:"), units_);
    choices->addRow(follow_);
    addRow(tr("F&rom:"), from_);
    addRow(tr("&To:"), to_);
    auto* side = new QWidget;
    side->setLayout(choices);
    side->setMaximumWidth(300);
    auto* central = new QWidget;
    auto* layout = new QHBoxLayout(central);
    layout->addWidget(side);
    layout->addWidget(trend_, 1);
    setCentralWidget(central);
    // The newest day first: a year of readings would take long to reduce and show little.
    trend_->setSpanMinutes(24 * 60);

    // Each choice refills the next list, so a new station brings its ports, then a port's units,
    // then the chart.
    connect(station_, &QComboBox::currentIndexChanged, this, &TrendViewer::fillPorts);
    connect(port_, &QComboBox::currentIndexChanged, this, &TrendViewer::fillUnits);
    connect(units_, &QListWidget::itemSelectionChanged, this, &TrendViewer::showChosen);
    connect(follow_, &QCheckBox::toggled, this, &TrendViewer::followOrFix);
    connect(from_, &QDateTimeEdit::dateTimeChanged, this, &TrendViewer::followOrFix);
    connect(to_, &QDateTimeEdit::dateTimeChanged, this, &TrendViewer::followOrFix);
    connect(check_, &QTimer::timeout, this, &TrendViewer::checkForRows);

    // Fills the lists from the units the feed holds now; the cascade ends in showChosen, which
    // gives the widget its sources.
    fillStations();
    showStatus();
    check_->start(checkInterval);
    resize(1200, 700);
}

TrendViewer::~TrendViewer() = default;

QString TrendViewer::choose(const QString& station, const QString& port,
                            const QList<unsigned int>& units)
{
    QStringList missing;
    const auto pick = [&missing](QComboBox* combo, const QString& text, const QString& what) {
        if (text.isEmpty())
            return;
        if (combo->findText(text) < 0)
            missing << what.arg(text);
        else
            combo->setCurrentText(text);
    };
    // Station before port: setting the station refills the port list through the cascade, so the
    // port is looked up among that station's ports.
    pick(station_, station, tr("station %1"));
    pick(port_, port, tr("port %1"));
    if (!units.isEmpty()) {
        // Blocked so that each row's selection does not redraw the chart; showChosen runs once
        // below.
        QSignalBlocker quiet(units_);
        QList<unsigned int> shown;
        for (int row = 0; row < units_->count(); ++row) {
            const unsigned int unit = units_->item(row)->data(Qt::UserRole).toUInt();
            // Units not named are deselected, so the chart shows just the named units the list
            // holds.
            units_->item(row)->setSelected(units.contains(unit));
            shown << unit;
        }
        // Named units the chosen port does not list are reported, such as unit 9 when the port
        // holds units 1 and 2.
        for (const unsigned int unit : units)
            if (!shown.contains(unit))
                missing << tr("unit %1").arg(unit);
        showChosen();
    }
    if (missing.isEmpty())
        return QString();
    // Example: a log shown as plant.csv without unit 9 gives "plant.csv holds no readings of unit
    // 9."
    return tr("%1 holds no readings of %2.").arg(logName_, missing.join(", "));
}

void TrendViewer::checkForRows()
{
    std::string error;
    const auto changed = feed_->check(trend_->sources(), error);
    // A failed check, or a failed reread of the units after a change, leaves the lists and chart
    // as they are and shows the error; the next tick tries again.
    if (!changed || (*changed && !feed_->readUnits(error))) {
        showStatus(tr("The log cannot be read now (%1); trying again.")
                       .arg(QString::fromStdString(error)));
        return;
    }
    // Only a change rebuilds the lists and redraws, so a tick with no new rows costs one check.
    if (*changed) {
        fillStations();
        updateRangeLimits();
        // Following, the range moves to the newest rows; a fixed range is redrawn as it is.
        trend_->refresh();
    }
    // Clears a problem shown earlier, or shows the feed's own last error.
    showStatus();
}

// Keeps the current item when the new list still holds it.
void TrendViewer::fillCombo(QComboBox* combo, const QStringList& items)
{
    const QString current = combo->currentText();
    QStringList shown;
    for (int index = 0; index < combo->count(); ++index)
        shown << combo->itemText(index);
    // An unchanged list emits nothing, so the lists below it and the chart are not rebuilt on
    // every poll.
    if (shown == items)
        return;
    {
        QSignalBlocker quiet(combo);
        combo->clear();
        combo->addItems(items);
        // indexOf gives -1 when the old item is gone, which falls back to the first item.
        combo->setCurrentIndex(std::max(0, int(items.indexOf(current))));
    }
    // One emission after the blocked rebuild runs the connected filler once, even when the index
    // number stayed the same.
    emit combo->currentIndexChanged(combo->currentIndex());
}

void TrendViewer::fillStations()
{
    // The set sorts the station names and keeps each once.
    std::set<QString> stations;
    for (const ReadingSelection& held : feed_->units())
        stations.insert(QString::fromStdString(held.station));
    fillCombo(station_, {stations.begin(), stations.end()});
    // Called directly as well: with the stations unchanged fillCombo emits nothing, yet a
    // station's ports may have changed.
    fillPorts();
}

void TrendViewer::fillPorts()
{
    QStringList ports;
    const std::string station = station_->currentText().toStdString();
    for (const ReadingSelection& held : feed_->units())
        if (held.station == station)
            ports << QString::fromStdString(held.port);
    fillCombo(port_, ports);
    // Called directly for the same reason: unchanged ports emit nothing, yet their units may have
    // changed.
    fillUnits();
}

void TrendViewer::fillUnits()
{
    const std::string station = station_->currentText().toStdString();
    const std::string port = port_->currentText().toStdString();
    // The selection is kept by unit number, not by row, as the rows are rebuilt.
    std::set<unsigned int> chosen;
    for (const QListWidgetItem* item : units_->selectedItems())
        chosen.insert(item->data(Qt::UserRole).toUInt());
    std::vector<unsigned int> units;
    for (const ReadingSelection& held : feed_->units())
        if (held.station == station && held.port == port)
            units = held.units;
    {
        QSignalBlocker quiet(units_);
        units_->clear();
        for (const unsigned int unit : units) {
            auto* item = new QListWidgetItem(tr("Unit %1").arg(unit), units_);
            item->setData(Qt::UserRole, unit);
            item->setSelected(chosen.count(unit) > 0);
        }
        // With none of the old units left, the first is chosen, so the chart shows a unit whenever
        // the port has one.
        if (units_->selectedItems().isEmpty() && units_->count() > 0)
            units_->item(0)->setSelected(true);
    }
    showChosen();
}

void TrendViewer::showChosen()
{
    std::vector<TrendSource> sources;
    QStringList names;
    // Sources follow the list's row order, which becomes the order of the widget's lines and
    // details.
    for (int row = 0; row < units_->count(); ++row) {
        if (!units_->item(row)->isSelected())
            continue;
        sources.push_back({station_->currentText().toStdString(),
                           port_->currentText().toStdString(),
                           units_->item(row)->data(Qt::UserRole).toUInt()});
        names << units_->item(row)->text();
    }
    // The same sources leave the widget alone: setSources rebuilds every series and starts
    // following.
    if (sources == trend_->sources())
        return;
    // The widget follows the new units at once; a fixed range has to be set again.
    trend_->setSources(feed_.get(), std::move(sources), names);
    // The edits' limits follow the new units' span; an edit's value outside them is moved inside.
    updateRangeLimits();
    // setSources resumed following, so with the box cleared the range in the edits is applied
    // again.
    if (!follow_->isChecked())
        followOrFix();
}

// Following, the range reaches now and new rows come into view; otherwise the chart shows
// exactly the range chosen.
void TrendViewer::followOrFix()
{
    const bool following = follow_->isChecked();
    from_->setEnabled(!following);
    to_->setEnabled(!following);
    if (following)
        trend_->resume();
    else
        trend_->showRange(from_->dateTime().toMSecsSinceEpoch(),
                          to_->dateTime().toMSecsSinceEpoch());
}

// The range can be chosen within what the log holds of the shown units; following, it spans
// all of it.
void TrendViewer::updateRangeLimits()
{
    // Sources with no samples leave the edits' limits and values as they were.
    const auto span = feed_->timeSpan(trend_->sources());
    if (!span)
        return;
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(span->first);
    const QDateTime last = QDateTime::fromMSecsSinceEpoch(span->second);
    for (QDateTimeEdit* edit : {from_, to_}) {
        // Blocked, as each change would reach followOrFix and redraw the chart.
        QSignalBlocker quiet(edit);
        edit->setDateTimeRange(first, last);
    }
    // Following, the edits show the whole span, ready to be narrowed once the box is cleared.
    if (follow_->isChecked()) {
        QSignalBlocker quietFrom(from_);
        QSignalBlocker quietTo(to_);
        from_->setDateTime(first);
        to_->setDateTime(last);
    }
}

void TrendViewer::showStatus(const QString& problem)
{
    int units = 0;
    for (const ReadingSelection& held : feed_->units())
        units += int(held.units.size());
    // %n picks the plural form for the unit count.
    const QString held = tr("%n units in %1", nullptr, units).arg(logName_);
    // A problem passed in takes the place of the feed's own last error.
    const QString trouble =
        problem.isEmpty() ? QString::fromStdString(feed_->lastError()) : problem;
    statusBar()->showMessage(trouble.isEmpty() ? held : held + " — " + trouble);
}

} // namespace trelvo
