/*
 * Adapts an in-memory table to a Qt table model. The column formats, when present, decide the
 * column count, headers, record keys and editability. Without formats, cells are read and written
 * by their position in the record. Each read or edit fetches the row's record, and an edit writes
 * the record back.
 */
#include <KestoDb/KRecord.h>
#include <KestoDb/KTableModel.h>
#include <KestoQtExtensions/KQAbstractTableModel.h>

namespace {

constexpr int centredAlignment = Qt::AlignHCenter | Qt::AlignVCenter;

} // namespace

KQAbstractTableModel::KQAbstractTableModel(QObject* parent) : QAbstractTableModel(parent)
{}

KQAbstractTableModel::~KQAbstractTableModel() = default;

void KQAbstractTableModel::setTableModel(kesto::KTableModel* table)
{
    tableModel_ = table;
}

bool KQAbstractTableModel::getTableModel(kesto::KTableModel** out)
{
    if (tableModel_ == nullptr || out == nullptr)
        return false;
    *out = tableModel_;
    return true;
}

void KQAbstractTableModel::addColumnFormats(std::vector<KQColumnFormat>* formats)
{
    // The copy replaces any earlier formats; the views are not told, so call refresh() to show the
    // new columns.
    if (formats != nullptr)
        columnFormats_ = *formats;
}

void KQAbstractTableModel::refresh()
{
    if (tableModel_ == nullptr)
        return;
    beginResetModel();
    endResetModel();
}

bool KQAbstractTableModel::coveredByFormats(int column) const
{
    // The cast turns a negative column into a huge value, so one comparison rejects both ends: -1
    // becomes UINT_MAX and fails.
    return static_cast<unsigned int>(column) < columnFormats_.size();
}

bool KQAbstractTableModel::getColumnName(std::string* out, int column) const
{
    if (out == nullptr || !coveredByFormats(column))
        return false;
    // The index only gates the search; the match is by column_, so formats listed out of order
    // still find their key.
    for (const KQColumnFormat& format : columnFormats_) {
        if (format.column_ == column) {
            *out = format.name_;
            return true;
        }
    }
    return false;
}

// Items of a table have no children, so a valid parent has no rows and no columns.
int KQAbstractTableModel::rowCount(const QModelIndex& parent) const
{
    if (tableModel_ == nullptr || parent.isValid())
        return 0;
    return static_cast<int>(tableModel_->rowCount());
}

int KQAbstractTableModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // Formats override the table: two formats give two view columns even if the records hold five
    // keys.
    if (!columnFormats_.empty())
        return static_cast<int>(columnFormats_.size());
    return tableModel_ == nullptr ? 0 : tableModel_->colCount();
}

QVariant KQAbstractTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return centredAlignment;
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || tableModel_ == nullptr)
        return QVariant();
    kesto::KRecord record;
    if (!tableModel_->getRecord(index.row(), &record))
        return QVariant();
    // A covered column reads its value by record key, so it does not depend on the key's position
    // in the record.
    if (coveredByFormats(index.column())) {
        std::string name;
        getColumnName(&name, index.column());
        return QString::fromStdString(record.value(&name));
    }
    return QString::fromStdString(record.value(index.column()));
}

bool KQAbstractTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || tableModel_ == nullptr)
        return false;
    kesto::KRecord record;
    if (!tableModel_->getRecord(index.row(), &record))
        return false;
    // Every edit is stored as text, whatever type the view's editor produced.
    const std::string text = value.toString().toStdString();
    if (coveredByFormats(index.column())) {
        std::string name;
        getColumnName(&name, index.column());
        record.value(&name, &text);
    } else {
        record.value(index.column(), &text);
    }
    // getRecord filled a local record, so the edit reaches the table only through setRecord.
    tableModel_->setRecord(index.row(), &record);
    // Only the edited cell is reported as changed.
    emit dataChanged(index, index);
    return true;
}

QVariant KQAbstractTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Only horizontal headers come from the formats.
    if (orientation == Qt::Horizontal && coveredByFormats(section))
        return QString::fromStdString(columnFormats_[static_cast<size_t>(section)].header_);
    // Rows, and columns beyond the formats, are numbered from 0, so the first row shows "0".
    return QString("%1").arg(section);
}

Qt::ItemFlags KQAbstractTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    // A column is editable only when a format covers it and its flag is set; otherwise Qt's
    // default flags stay read-only.
    if (coveredByFormats(index.column()) &&
        columnFormats_[static_cast<size_t>(index.column())].editable_)
        result |= Qt::ItemIsEditable;
    return result;
}
