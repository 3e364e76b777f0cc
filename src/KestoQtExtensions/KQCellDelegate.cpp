/*
 * Supplies line editors for table cells and applies each column's input mask from the copied
 * formats. The editor shows the model's EditRole value, and on commit the text is written back
 * through setData. A blank masked text is stored as an empty string.
 */
#include <KestoQtExtensions/KQCellDelegate.h>
#include <QLineEdit>

KQCellDelegate::KQCellDelegate(QObject* /*parent*/, std::vector<KQColumnFormat>* formats)
    : QItemDelegate(nullptr)
{
    if (formats != nullptr)
        columnFormats_ = *formats;
}

KQCellDelegate::~KQCellDelegate() = default;

QWidget* KQCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& /*option*/,
                                      const QModelIndex& /*index*/) const
{
    // Every column gets a plain line editor; its mask is applied later, in setEditorData.
    return new QLineEdit(parent);
}

void KQCellDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (lineEdit == nullptr)
        return;
    lineEdit->setText(index.model() ? index.model()->data(index, Qt::EditRole).toString()
                                    : QString());
    // The mask goes on after the text, so the editor shows the text placed through it.
    const int column = index.column();
    // The unsigned cast also rejects negative columns; a column without a format gets no mask.
    if (static_cast<unsigned int>(column) < columnFormats_.size())
        lineEdit->setInputMask(
            QString::fromStdString(columnFormats_[static_cast<size_t>(column)].inputMask_));
}

void KQCellDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                  const QModelIndex& index) const
{
    auto* lineEdit = qobject_cast<QLineEdit*>(editor);
    if (lineEdit == nullptr || model == nullptr)
        return;
    QString text = lineEdit->text();
    // A blank masked editor still shows the mask's separators; that is no value.
    const QString mask = lineEdit->inputMask();
    // With the mask "99.99.9999", a blank editor's text is "..", whose length 2 does not exceed
    // the 2 dots, so it is cleared.
    if (!mask.isEmpty() && text.size() <= mask.count(QLatin1Char('.')))
        text.clear();
    model->setData(index, QVariant(text), Qt::EditRole);
}

void KQCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                          const QModelIndex& /*index*/) const
{
    if (editor != nullptr)
        editor->setGeometry(option.rect);
}
