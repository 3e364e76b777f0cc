/*
 * Gives the receiver table its extra actions and holds the state they share. That state is a
 * TrendHistory fed by every report through noteReport, the open TrendWindows that read it, and a
 * ReadingRecording that is handed each report and checked after each engine step. The actions act
 * on chosenUnits: units fixed when the context menu opened, or else the live selection, mapped
 * from rows to units by ReceiverRows. A TableChoiceKeeper on the view keeps that selection across
 * model resets. Trend windows have the window as parent but are deleted here, before the history
 * they read.
 */
#include "ReceiverTableTools.h"

#include "ReadingRecording.h"
#include "ReceiverRows.h"
#include "RecordingTargetDialog.h"
#include "TableChoiceKeeper.h"
#include "TrendWindow.h"

#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQUtil.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTableView>
#include <Trelvo/readings/UnitReading.h>
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/trends/TrendSample.h>
#include <algorithm>
#include <chrono>
#include <set>

namespace {

// At least the last hour of every unit. A unit reports at most once per engine step of
// 100 ms, so an hour never holds more than 36000 of its reports.
const trelvo::TrendHistory::Limits historyLimits = {std::chrono::hours(1), 36000};

} // namespace

// The recording gets the window as parent, so the window owns it and the raw pointer needs no
// delete.
ReceiverTableTools::ReceiverTableTools(QWidget& window, QTableView* view,
                                       const kesto::KTableModel& table, QAbstractItemModel& model)
    : QObject(&window), window_(window), view_(view), table_(table), history_(historyLimits),
      recording_(new ReadingRecording(&window))
{
    setObjectName("receiverTableTools");
    // The keeper is owned by the view through its QObject parent; no pointer to it is kept.
    new TableChoiceKeeper(view_, model);
    showTrend_ = addAction("actionShowTrend", tr("Show trend"));
    copy_ = addAction("actionCopy", tr("Copy"));
    exportTable_ = addAction("actionExportTable", tr("Export Table as CSV…"));
    record_ = addAction("actionRecordReadings", tr("Record Readings…"));
    // Being checkable, the action toggles itself when triggered. showRecording then sets its check
    // and text to what the recording really did.
    record_->setCheckable(true);
    showTrend_->setShortcut(Qt::Key_Return);
    copy_->setShortcut(QKeySequence::Copy);
    // Ctrl+C on the table copies whole rows with their header, not just the current cell.
    copy_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Only copy_ is added to the view, which is what lets its Copy shortcut work while focus is in
    // the table.
    view_->addAction(copy_);

    connect(showTrend_, &QAction::triggered, this, &ReceiverTableTools::showSelectedTrend);
    connect(copy_, &QAction::triggered, this, &ReceiverTableTools::copySelection);
    connect(exportTable_, &QAction::triggered, this, &ReceiverTableTools::exportTable);
    connect(record_, &QAction::triggered, this, &ReceiverTableTools::toggleRecording);
    connect(recording_, &ReadingRecording::recordingChanged, this,
            &ReceiverTableTools::showRecording);
    connect(view_, &QTableView::activated, this, &ReceiverTableTools::activated);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QTableView::customContextMenuRequested, this, &ReceiverTableTools::showMenu);
    // Quitting ends the recording while a message box can still tell what was lost.
    connect(qApp, &QCoreApplication::aboutToQuit, recording_, &ReadingRecording::stop);
}

// The trend windows read the history, so they go before it.
ReceiverTableTools::~ReceiverTableTools()
{
    // A QPointer reads null for a window already deleted, and deleting null does nothing. Members
    // such as history_ are destroyed only after this body runs.
    for (const QPointer<TrendWindow>& trendWindow : trendWindows_)
        delete trendWindow.data();
}

QAction* ReceiverTableTools::addAction(const char* name, const QString& text)
{
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    return action;
}

void ReceiverTableTools::engineStepped()
{
    recording_->checkHealth();
}

void ReceiverTableTools::noteReport(const std::string& port, unsigned int unit,
                                    const Receiver& receiver, const UnitLink& link)
{
    const auto now = trelvo::TimeStamp::readingNow();
    // The history key sets only the unit and leaves its other two parts empty. Each report is
    // stamped with the time it reaches the tools.
    history_.add({{}, {}, unit},
                 trelvo::TrendSample::of(trelvo::UnitReading::fromReceiver(now, {}, {}, receiver)));
    recording_->record(port, receiver, link);
    // Closed windows are only skipped here. They are pruned from the list in showTrend.
    for (const QPointer<TrendWindow>& trendWindow : trendWindows_)
        if (trendWindow)
            trendWindow->noteReport(unit);
}

TrendWindow* ReceiverTableTools::showTrend(std::vector<unsigned int> units)
{
    // Sorting makes {3, 1} and {1, 3} find the same window.
    std::sort(units.begin(), units.end());
    // Drops the entries whose windows were deleted, so open is never null below.
    trendWindows_.erase(std::remove(trendWindows_.begin(), trendWindows_.end(), nullptr),
                        trendWindows_.end());
    for (const QPointer<TrendWindow>& open : trendWindows_) {
        // Only an identical unit list reuses a window: an open trend of {1, 2} is not raised for
        // {1}.
        if (open->units() == units) {
            open->showNormal();
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto* trendWindow = new TrendWindow(history_, std::move(units), &window_);
    trendWindows_.emplace_back(trendWindow);
    trendWindow->show();
    return trendWindow;
}

// Double-click or Enter: the rows selected together, or the one row activated alone.
void ReceiverTableTools::activated(const QModelIndex& index)
{
    // With rows 1 and 2 selected (units 2 and 3), activating row 2 shows units 2 and 3, while
    // activating row 5 shows unit 6 alone.
    std::vector<unsigned int> units = selectedUnits();
    const unsigned int unit = unitOfRow(index.row());
    if (std::find(units.begin(), units.end(), unit) == units.end())
        units = {unit};
    showTrend(units);
}

void ReceiverTableTools::showSelectedTrend()
{
    // Empty when nothing is selected and there is no current cell; then no window opens.
    std::vector<unsigned int> units = chosenUnits();
    if (!units.empty())
        showTrend(units);
}

std::vector<unsigned int> ReceiverTableTools::chosenUnits() const
{
    // menuUnits_ is filled only while showMenu's menu is open.
    return menuUnits_.empty() ? selectedUnits() : menuUnits_;
}

std::vector<unsigned int> ReceiverTableTools::selectedUnits() const
{
    // The set drops duplicates and sorts. Selecting all 12 cells of row 0 gives {1}, not twelve
    // ones.
    std::set<unsigned int> units;
    if (view_->selectionModel() != nullptr)
        for (const QModelIndex& index : view_->selectionModel()->selectedIndexes())
            units.insert(unitOfRow(index.row()));
    // With no selection, the current cell alone stands for its row.
    if (units.empty() && view_->currentIndex().isValid())
        units.insert(unitOfRow(view_->currentIndex().row()));
    return {units.begin(), units.end()};
}

void ReceiverTableTools::showMenu(const QPoint& position)
{
    if (view_->model() == nullptr)
        return;
    // The row under the pointer, with the rows selected together with it; from the keyboard,
    // the selection.
    menuUnits_ = selectedUnits();
    const QModelIndex pointed = view_->indexAt(position);
    // A right-click outside the selection acts on the pointed row only; a right-click inside it
    // keeps the whole selection.
    if (pointed.isValid() && std::find(menuUnits_.begin(), menuUnits_.end(),
                                       unitOfRow(pointed.row())) == menuUnits_.end())
        menuUnits_ = {unitOfRow(pointed.row())};
    // A menu opened over empty space with nothing selected disables the row actions but still
    // offers export and recording.
    const bool rows = !menuUnits_.empty();
    showTrend_->setEnabled(rows);
    copy_->setEnabled(rows);
    QMenu menu(view_);
    menu.setAccessibleName(tr("Receiver table"));
    menu.addAction(showTrend_);
    menu.addAction(copy_);
    menu.addSeparator();
    menu.addAction(exportTable_);
    menu.addAction(record_);
    // exec blocks until the menu closes, and a chosen action runs before it returns, so the action
    // still reads menuUnits_.
    menu.exec(view_->viewport()->mapToGlobal(position));
    // Cleared afterwards so that Enter and Ctrl+C fall back to the live selection.
    menuUnits_.clear();
}

// Tab-separated with a header row, so the rows paste into a spreadsheet as cells.
void ReceiverTableTools::copySelection()
{
    const QAbstractItemModel* model = view_->model();
    if (model == nullptr)
        return;
    // The header gets an extra leading Unit column, so every line starts with its unit number.
    QStringList header = {tr("Unit")};
    for (int column = 0; column < model->columnCount(); ++column)
        header << model->headerData(column, Qt::Horizontal).toString();
    QStringList lines = {header.join('\t')};
    for (const unsigned int unit : chosenUnits()) {
        QStringList cells = {QString::number(unit)};
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(rowOfUnit(unit), column).data().toString();
        lines << cells.join('\t');
    }
    QApplication::clipboard()->setText(lines.join('\n') + '\n');
}

void ReceiverTableTools::exportTable()
{
    const QString path = QFileDialog::getSaveFileName(
        &window_, tr("Export Table as CSV"), KQUtil::getMyDocumentsDirectory() + "/receivers.csv",
        tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    // The export numbers the rows, which are the units; it works on a copy, as it may not
    // change the window's table.
    kesto::KTableModel table = table_;
    // exportCsv takes a non-const string.
    std::string file = path.toStdString();
    if (!table.exportCsv(file, true))
        QMessageBox::warning(&window_, tr("Export Failed"),
                             tr("The table could not be written to %1.").arg(path));
}

void ReceiverTableTools::toggleRecording()
{
    if (recording_->isRecording()) {
        recording_->stop();
        return;
    }
    // An empty target means the dialog was cancelled.
    const QString target = RecordingTargetDialog::ask(&window_);
    // The action was already checked by its own trigger, so a cancel or a failed start must
    // uncheck it here. A successful start checks it through recordingChanged(true).
    if (target.isEmpty() || !recording_->start(target))
        showRecording(false);
}

void ReceiverTableTools::showRecording(bool recording)
{
    record_->setChecked(recording);
    record_->setText(recording ? tr("Stop Recording") : tr("Record Readings…"));
}
