/*
 * Saves the view's selection, current cell and scroll offsets just before the model resets and
 * puts them back right after. Rows are saved as unit numbers through ReceiverRows, so a choice
 * comes back by unit. Each remember connects restore as a single-shot slot, so each reset pairs
 * one remember with one restore.
 */
#include "TableChoiceKeeper.h"

#include "ReceiverRows.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTableView>

TableChoiceKeeper::TableChoiceKeeper(QTableView* view, QAbstractItemModel& model)
    : QObject(view), view_(view), model_(model)
{
    connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, &TableChoiceKeeper::remember);
}

void TableChoiceKeeper::remember()
{
    const QItemSelectionModel* selection = view_->selectionModel();
    // Nothing is kept when the view has no selection model or shows another model.
    if (selection == nullptr || selection->model() != &model_)
        return;
    selected_.clear();
    for (const QItemSelectionRange& range : selection->selection())
        selected_.push_back(
            {unitOfRow(range.top()), unitOfRow(range.bottom()), range.left(), range.right()});
    const QModelIndex current = selection->currentIndex();
    // 0 means no current cell; units start at 1.
    currentUnit_ = current.isValid() ? unitOfRow(current.row()) : 0;
    currentColumn_ = current.column();
    verticalScroll_ = view_->verticalScrollBar()->value();
    horizontalScroll_ = view_->horizontalScrollBar()->value();
    // The view and its selection clear themselves on the reset; connected now, the restore
    // comes after them.
    connect(&model_, &QAbstractItemModel::modelReset, this, &TableChoiceKeeper::restore,
            Qt::SingleShotConnection);
}

void TableChoiceKeeper::restore()
{
    QItemSelectionModel* selection = view_->selectionModel();
    if (selection == nullptr || selection->model() != &model_)
        return;
    const int rows = model_.rowCount();
    const int columns = model_.columnCount();
    // The table may shrink across a reset. If a rescan finds 2 units, a range ending at unit 3
    // (row 2) fails 2 < 2 and is dropped whole.
    const auto inside = [rows, columns](unsigned int unit, int column) {
        return rowOfUnit(unit) < rows && column < columns;
    };
    QItemSelection cells;
    for (const Cells& kept : selected_)
        if (inside(kept.lastUnit, kept.right))
            cells.select(model_.index(rowOfUnit(kept.firstUnit), kept.left),
                         model_.index(rowOfUnit(kept.lastUnit), kept.right));
    // The current cell is moved with NoUpdate, so moving it selects nothing. ClearAndSelect below
    // then sets the saved cells exactly.
    if (currentUnit_ != 0 && inside(currentUnit_, currentColumn_))
        selection->setCurrentIndex(model_.index(rowOfUnit(currentUnit_), currentColumn_),
                                   QItemSelectionModel::NoUpdate);
    selection->select(cells, QItemSelectionModel::ClearAndSelect);
    // The scroll bars clamp a saved value that lies beyond a shorter table's range.
    view_->verticalScrollBar()->setValue(verticalScroll_);
    view_->horizontalScrollBar()->setValue(horizontalScroll_);
}
