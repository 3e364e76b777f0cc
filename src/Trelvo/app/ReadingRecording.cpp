/*
 * Links the window to a readings ReadingRecorder. start checks the target and opens a recorder,
 * record hands it each report, and checkHealth or a failed record ends it through fail; stop
 * finishes it and tells what was left behind. recorder_ exists only while recording. Each path
 * that ends a recording calls finish, resets recorder_ and emits recordingChanged(false), so the
 * menu action can follow. Every failure is told in a message box parented to the window.
 */
#include "ReadingRecording.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>
#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/Station.h>

namespace {

// Ctrl-C of a terminal logger ends within a second; the window may wait a little longer for
// its last readings to reach the database, not more.
constexpr auto finishWait = std::chrono::seconds(2);
// The window's own spool, apart from that of any trelvo-cli logger with the same target.
const std::vector<std::string> spoolLabel = {"window"};

} // namespace

ReadingRecording::ReadingRecording(QWidget* window) : QObject(window), window_(window)
{}

// A log still open when the window goes is shipped as far as it can be; what is left waits in
// the spool for the next recording to the same target.
ReadingRecording::~ReadingRecording()
{
    // Gives the recorder up to finishWait to ship what waits before the window is gone.
    if (recorder_)
        recorder_->finish(trelvo::ReadingRecorder::Clock::now() + finishWait);
}

bool ReadingRecording::start(const QString& target)
{
    std::string error;
    // The recorder is opened in a local pointer and moved into recorder_ only once open succeeds.
    // A failed start therefore leaves recorder_ as it was and emits nothing.
    auto opened = std::make_unique<trelvo::ReadingRecorder>();
    const std::string name = target.toStdString();
    const QString folder = QFileInfo(target).absolutePath();
    // Only file targets get the folder check; a server target has no folder. For example,
    // "/data/missing/x.sqlite" is refused here with its folder named when /data/missing is not a
    // directory, before any open is tried.
    if (!trelvo::ReadingDatabase::isServerTarget(name) && !QFileInfo(folder).isDir()) {
        QMessageBox::warning(window_, tr("Recording Failed"),
                             tr("The readings cannot be kept in %1: the folder %2 does not exist. "
                                "Make it, or choose a file in another folder.")
                                 .arg(target, folder));
        return false;
    }
    if (!opened->open(name, trelvo::Station::defaultName(), spoolLabel, error)) {
        QMessageBox::warning(
            window_, tr("Recording Failed"),
            tr("The readings cannot be kept in %1: %2.")
                .arg(QString::fromStdString(trelvo::ReadingDatabase::displayName(name)),
                     QString::fromStdString(error)));
        return false;
    }
    recorder_ = std::move(opened);
    // The display name is kept because later messages need it after recorder_ has been reset.
    target_ = QString::fromStdString(trelvo::ReadingDatabase::displayName(name));
    emit recordingChanged(true);
    return true;
}

void ReadingRecording::stop()
{
    if (!isRecording())
        return;
    const trelvo::ReadingRecorder::Ending ending =
        recorder_->finish(trelvo::ReadingRecorder::Clock::now() + finishWait);
    // The spool path is read before the reset, since the recorder is gone after it.
    const QString spool = QString::fromStdString(recorder_->spoolPath());
    recorder_.reset();
    emit recordingChanged(false);
    QStringList problems;
    if (ending.permanentFailure)
        problems << tr("The database refused them: %1.")
                        .arg(QString::fromStdString(*ending.permanentFailure));
    // An empty waiting means the spool could not be read; a count above zero means readings are
    // still spooled. Either problem joins any permanent failure in a single message.
    if (!ending.waiting)
        problems << tr("The spool %1 could not be read.").arg(spool);
    else if (*ending.waiting > 0)
        problems << tr("%n readings did not reach it; they are kept in %1 and go first the next "
                       "time you record to it.",
                       nullptr, static_cast<int>(*ending.waiting))
                        .arg(spool);
    if (!problems.isEmpty())
        QMessageBox::warning(
            window_, tr("Readings Not Kept"),
            tr("Recording to %1 has stopped. %2").arg(target_, problems.join(' ')));
}

void ReadingRecording::record(const std::string& port, const Receiver& receiver,
                              const UnitLink& link)
{
    std::string error;
    // While not recording, reports are dropped here without any work.
    if (recorder_ && !recorder_->record(port, receiver, link, error))
        fail(QString::fromStdString(error));
}

void ReadingRecording::checkHealth()
{
    if (!recorder_)
        return;
    // Only a permanent failure ends the recording. Other states leave it running.
    if (const auto failure = recorder_->status().permanentFailure)
        fail(QString::fromStdString(*failure));
}

// Callers make sure recorder_ exists before calling; both record and checkHealth test it first.
void ReadingRecording::fail(const QString& reason)
{
    const QString spool = QString::fromStdString(recorder_->spoolPath());
    // A deadline of now waits for nothing. Whatever has not been shipped stays in the spool named
    // in the message.
    recorder_->finish(trelvo::ReadingRecorder::Clock::now());
    recorder_.reset();
    emit recordingChanged(false);
    QMessageBox::warning(window_, tr("Recording Failed"),
                         tr("Recording to %1 has stopped: %2. The readings so far wait in %3.")
                             .arg(target_, reason, spool));
}
