#include "ReadingRecording.h"

#include <QMessageBox>
#include <QWidget>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/Station.h>

ReadingRecording::ReadingRecording(QWidget* window) : QObject(window), window_(window)
{}

// A log still open when the window goes is written out; there is no one left to tell.
ReadingRecording::~ReadingRecording()
{
    if (recorder_)
        recorder_->finish();
}

bool ReadingRecording::start(const QString& target)
{
    std::string error;
    auto opened = std::make_unique<trelvo::ReadingRecorder>();
    const std::string name = target.toStdString();
    if (!opened->open(name, trelvo::Station::defaultName(), error)) {
        QMessageBox::warning(
            window_, tr("Recording Failed"),
            tr("The readings cannot be kept in %1: %2.")
                .arg(QString::fromStdString(trelvo::ReadingDatabase::displayName(name)),
                     QString::fromStdString(error)));
        return false;
    }
    recorder_ = std::move(opened);
    target_ = QString::fromStdString(trelvo::ReadingDatabase::displayName(name));
    emit recordingChanged(true);
    return true;
}

void ReadingRecording::stop()
{
    if (!isRecording())
        return;
    const trelvo::ReadingRecorder::Losses losses = recorder_->finish();
    recorder_.reset();
    emit recordingChanged(false);
    if (!losses.any())
        return;
    QStringList lost;
    if (losses.dropped > 0)
        lost << tr("%n readings were dropped while the database was out of reach.", nullptr,
                   static_cast<int>(losses.dropped));
    if (losses.unwritten > 0)
        lost << tr("%n readings could not be written: the database is out of reach.", nullptr,
                   static_cast<int>(losses.unwritten));
    QMessageBox::warning(window_, tr("Readings Lost"),
                         tr("Recording to %1 has stopped. %2").arg(target_, lost.join(' ')));
}

void ReadingRecording::record(const std::string& port, const Receiver& receiver)
{
    if (recorder_)
        recorder_->record(port, receiver);
}

void ReadingRecording::pump()
{
    if (recorder_)
        recorder_->pump();
}
