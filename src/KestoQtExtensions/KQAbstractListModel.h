#pragma once

#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <QAbstractListModel>

namespace kesto {
class KTableModel;
}

// Shows an in-memory table as a read-only list: one centred item per record, the record's
// value under its alphabetically first key. Like the table adapter it neither owns nor
// watches the table; call refresh() after changing it. Qt's defaults keep it read-only.
class KESTOQTEXTENSIONS_EXPORT KQAbstractListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    explicit KQAbstractListModel(QObject* parent = nullptr);
    ~KQAbstractListModel() override;

    void setListModel(kesto::KTableModel* table);
    bool getListModel(kesto::KTableModel** out);
    void refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // No headers: Qt's default would number the rows from 1.
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    kesto::KTableModel* listModel_ = nullptr;
};
