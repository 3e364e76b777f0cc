#pragma once

#include <KestoQtExtensions/KQColumnFormat.h>
#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <QItemDelegate>
#include <vector>

// Edits table cells in line editors that carry the input mask of their column. A masked
// editor whose text is no longer than the mask's dots was left blank and stores "".
class KESTOQTEXTENSIONS_EXPORT KQCellDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    // The delegate takes no Qt parent: its creator owns it, also once a view uses it.
    // formats is copied; null means no editor gets a mask.
    explicit KQCellDelegate(QObject* parent = nullptr,
                            std::vector<KQColumnFormat>* formats = nullptr);
    ~KQCellDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    std::vector<KQColumnFormat> columnFormats_;
};
