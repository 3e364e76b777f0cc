#pragma once

#include <QDialog>

class QLineEdit;

// Asks where to keep the readings: an SQLite file, picked or typed, or a postgresql:// URI.
class RecordingTargetDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RecordingTargetDialog(QWidget* parent);

    QString target() const;
    // The target chosen, or an empty text when the operator cancelled.
    static QString ask(QWidget* parent);

private:
    void browse();

    QLineEdit* target_;
};
