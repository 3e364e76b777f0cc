/*
 * A modal dialog that asks where a recording goes. It holds a line edit prefilled with
 * trelvo-readings.sqlite in the documents folder, or the home folder when none is known, a Browse
 * button that fills it from a save dialog, and an OK button labelled Record. ask runs the dialog
 * and returns the trimmed text, or an empty text on cancel. The text is not checked here:
 * ReadingRecording::start refuses what it cannot use.
 */
#include "RecordingTargetDialog.h"

#include <KestoQtExtensions/KQUtil.h>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

RecordingTargetDialog::RecordingTargetDialog(QWidget* parent)
    : QDialog(parent), target_(new QLineEdit(this))
{
    setWindowTitle(tr("Record Readings"));
    setAccessibleName(windowTitle());
    QString folder = KQUtil::getMyDocumentsDirectory();
    // An empty documents folder would leave a bare file name, so the home folder is used instead.
    if (folder.isEmpty())
        folder = QDir::homePath();
    target_->setObjectName("editTarget");
    target_->setText(QDir(folder).filePath("trelvo-readings.sqlite"));
    target_->setMinimumWidth(420);
    target_->setAccessibleName(tr("Database"));
    target_->setToolTip(tr("An SQLite file, or a server as postgresql://user@host/database"));
    auto* browse = new QPushButton(tr("&Browse…"), this);
    browse->setObjectName("pbBrowse");
    connect(browse, &QPushButton::clicked, this, &RecordingTargetDialog::browse);

    auto* explanation = new QLabel(
        tr("Every report the window receives is kept there, as trelvo-cli poll --db keeps it, "
           "until Stop Recording."),
        this);
    explanation->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addWidget(target_, 1);
    row->addWidget(browse);
    auto* label = new QLabel(tr("&Database:"), this);
    label->setBuddy(target_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Record"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(explanation);
    form->addRow(label, row);
    form->addRow(buttons);
}

QString RecordingTargetDialog::target() const
{
    // Trimming keeps stray spaces around a typed URI from reaching the recorder. A text of only
    // spaces becomes empty, which the caller treats like a cancel.
    return target_->text().trimmed();
}

void RecordingTargetDialog::browse()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Record Readings to"), target_->text(),
                                     tr("SQLite files (*.sqlite *.db);;All files (*)"), nullptr,
                                     QFileDialog::DontConfirmOverwrite);
    if (!path.isEmpty())
        target_->setText(path);
}

QString RecordingTargetDialog::ask(QWidget* parent)
{
    RecordingTargetDialog dialog(parent);
    // The dialog lives on the stack and is read before it is destroyed on return.
    return dialog.exec() == QDialog::Accepted ? dialog.target() : QString();
}
