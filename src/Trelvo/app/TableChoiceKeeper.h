#pragma once

#include <QObject>
#include <vector>

class QAbstractItemModel;
class QTableView;

// Keeps what the user chose in the receiver table across the model's resets, which every
// report brings: the selected cells, the current cell and the scroll position, by unit.
class TableChoiceKeeper : public QObject
{
    Q_OBJECT

public:
    TableChoiceKeeper(QTableView* view, QAbstractItemModel& model);

private:
    // A rectangle of selected cells: units first to last, columns left to right.
    struct Cells
    {
        unsigned int firstUnit;
        unsigned int lastUnit;
        int left;
        int right;
    };

    void remember();
    void restore();

    QTableView* view_;
    QAbstractItemModel& model_;
    std::vector<Cells> selected_;
    unsigned int currentUnit_ = 0;
    int currentColumn_ = 0;
    int verticalScroll_ = 0;
    int horizontalScroll_ = 0;
};
