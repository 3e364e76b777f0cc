#pragma once

#include <KestoQtExtensions/KQColumnFormat.h>
#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <QAbstractTableModel>
#include <string>
#include <vector>

namespace kesto {
class KTableModel;
}

// Shows an in-memory table in Qt item views: one row per record, the columns as the column
// formats say (or the table's own columns by position when there are none). The table is
// neither owned nor watched: whoever changes it calls refresh() afterwards.
class KESTOQTEXTENSIONS_EXPORT KQAbstractTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit KQAbstractTableModel(QObject* parent = nullptr);
    ~KQAbstractTableModel() override;

    void setTableModel(kesto::KTableModel* table);
    bool getTableModel(kesto::KTableModel** out);
    // Replaces the formats with a copy of *formats; null is ignored.
    void addColumnFormats(std::vector<KQColumnFormat>* formats);
    // Makes every attached view re-read the table; nothing happens without a table.
    void refresh();
    // The record key of a view column: the column must be below the number of formats, and
    // the format is then the first whose column_ equals it.
    bool getColumnName(std::string* out, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    bool coveredByFormats(int column) const;

    kesto::KTableModel* tableModel_ = nullptr;
    std::vector<KQColumnFormat> columnFormats_;
};
