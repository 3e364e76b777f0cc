#pragma once

#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <QObject>
#include <QPointer>
#include <kesto/KTraceListener.h>
#include <mutex>
#include <string>
#include <vector>

class QTextEdit;

// Collects time-stamped trace and error lines from any thread and shows them in a read-only
// text view, all pending lines in one append every 500 ms on the object's own thread.
// The static functions address the most recently constructed instance; once that instance
// is gone they do nothing.
class KESTOQTEXTENSIONS_EXPORT KQTrace : public QObject, public KTraceListener
{
    Q_OBJECT

public:
    KQTrace();
    ~KQTrace() override;
    KQTrace(const KQTrace&) = delete;
    KQTrace& operator=(const KQTrace&) = delete;

    // Makes edit read-only, clears it and shows the current instance's lines in it from the
    // next flush on. Call on the GUI thread.
    static void attach(QTextEdit* edit);
    static void message(std::string text);
    static void message(const char* text);
    static void errorMessage(std::string text);
    static void errorMessage(const char* text);

    void traceMessage(const std::string& text) override;
    void traceErrorMessage(const std::string& text) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    enum class LineKind
    {
        Trace,
        Error
    };

    static void queueOnCurrent(LineKind kind, const std::string& text);
    void queue(LineKind kind, const std::string& text);

    static KQTrace* parent_;
    QPointer<QTextEdit> textEdit_;
    std::mutex mutex_;
    std::vector<std::string> pendingLines_;
};
