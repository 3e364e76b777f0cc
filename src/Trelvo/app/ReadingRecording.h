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
    // Writes what waits and closes the log; readings that could not be kept are shown.
    void stop();
    void record(const std::string& port, const Receiver& receiver);
    void pump();

signals:
    void recordingChanged(bool recording);

private:
    QWidget* window_;
    QString target_;
    // Present while recording.
    std::unique_ptr<trelvo::ReadingRecorder> recorder_;
};
