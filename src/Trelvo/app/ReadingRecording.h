#pragma once

#include <QObject>
#include <Trelvo/readings/ReadingRecorder.h>
#include <memory>
#include <string>

class QWidget;

// Keeps every report the window receives in a reading log, through the readings library just
// as trelvo-cli poll --db keeps it. What cannot be kept is told in a message box.
class ReadingRecording : public QObject
{
    Q_OBJECT

public:
    explicit ReadingRecording(QWidget* window);
    ~ReadingRecording() override;

    bool isRecording() const { return recorder_ != nullptr; }
    // Opens the log of target (an SQLite file or a postgresql:// URI) under this host's
    // station name; a failure is shown with its reason.
    bool start(const QString& target);
    // Ships what waits and closes the log; readings that did not reach it are shown.
    void stop();
    void record(const std::string& port, const Receiver& receiver, const UnitLink& link);
    // Between engine steps: a database that failed for good ends the recording, told.
    void checkHealth();

signals:
    void recordingChanged(bool recording);

private:
    // Stops recording and tells why.
    void fail(const QString& reason);

    QWidget* window_;
    QString target_;
    // Present while recording.
    std::unique_ptr<trelvo::ReadingRecorder> recorder_;
};
