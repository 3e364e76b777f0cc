/*
 * Adapts an in-memory table to a Qt list model that shows one text item per row. Each call to
 * data() fetches that row's record from the table.
 */
#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractListModel.h>

KQAbstractListModel::KQAbstractListModel(QObject* parent) : QAbstractListModel(parent)
{}

KQAbstractListModel::~KQAbstractListModel() = default;

void KQAbstractListModel::setListModel(kesto::KTableModel* table)
{
    listModel_ = table;
}

bool KQAbstractListModel::getListModel(kesto::KTableModel** out)
{
    if (listModel_ == nullptr || out == nullptr)
        return false;
    *out = listModel_;
    return true;
}

void KQAbstractListModel::refresh()
{
    if (listModel_ == nullptr)
        return;
    // An empty reset pair is enough to make every view drop its cached rows and ask again for the
    // count and the data.
    beginResetModel();
    endResetModel();
}

// List items have no children, so a valid parent has no rows.
int KQAbstractListModel::rowCount(const QModelIndex& parent) const
{
    if (listModel_ == nullptr || parent.isValid())
        return 0;
    // Qt counts rows as int, so the table's count is narrowed.
    return static_cast<int>(listModel_->rowCount());
}

QVariant KQAbstractListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignHCenter | Qt::AlignVCenter);
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || listModel_ == nullptr)
        return QVariant();
    kesto::KRecord record;
    // A row that the table does not give shows nothing, not an error.
    if (!listModel_->getRecord(index.row(), &record))
        return QVariant();
    // Position 0 of a key-sorted record is its alphabetically first key.
    return QString::fromStdString(record.value(0));
}

QVariant KQAbstractListModel::headerData(int /*section*/, Qt::Orientation /*orientation*/,
                                         int /*role*/) const
{
    return QVariant();
}
