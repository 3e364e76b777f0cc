#include <KestoQtExtensions/KQTrace.h>
#include <QDateTime>
#include <QTextEdit>

namespace {

constexpr int flushIntervalMs = 500;

// Guards KQTrace::parent_: the static functions may run on any thread while an instance is
// constructed or destroyed on the GUI thread.
std::mutex& currentInstanceMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

KQTrace* KQTrace::parent_ = nullptr;

KQTrace::KQTrace() : QObject(nullptr)
{
    {
        std::lock_guard<std::mutex> lock(currentInstanceMutex());
        parent_ = this;
    }
    startTimer(flushIntervalMs);
    startListening(); // last: library traces may arrive on other threads from here on
}

// Pending lines go with the instance. The static calls must not reach it once it is gone.
KQTrace::~KQTrace()
{
    stopListening();
    std::lock_guard<std::mutex> lock(currentInstanceMutex());
    if (parent_ == this)
        parent_ = nullptr;
}

void KQTrace::attach(QTextEdit* edit)
{
    // Instances die on the GUI thread, where attach runs too, so the one found here stays
    // alive; clearing the view outside the lock lets its change signals trace.
    KQTrace* current = nullptr;
    {
        std::lock_guard<std::mutex> lock(currentInstanceMutex());
        current = parent_;
    }
    if (current == nullptr || edit == nullptr)
        return;
    edit->setReadOnly(true);
    edit->setHtml(QString());
    current->textEdit_ = edit;
}

void KQTrace::message(std::string text)
{
    queueOnCurrent(LineKind::Trace, text);
}

void KQTrace::message(const char* text)
{
    if (text != nullptr)
        queueOnCurrent(LineKind::Trace, text);
}

void KQTrace::errorMessage(std::string text)
{
    queueOnCurrent(LineKind::Error, text);
}

void KQTrace::errorMessage(const char* text)
{
    if (text != nullptr)
        queueOnCurrent(LineKind::Error, text);
}

void KQTrace::traceMessage(const std::string& text)
{
    queue(LineKind::Trace, text);
}

void KQTrace::traceErrorMessage(const std::string& text)
{
    queue(LineKind::Error, text);
}

void KQTrace::queueOnCurrent(LineKind kind, const std::string& text)
{
    std::lock_guard<std::mutex> lock(currentInstanceMutex());
    if (parent_ != nullptr)
        parent_->queue(kind, text);
}

void KQTrace::queue(LineKind kind, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Stamped under the lock, so the buffered lines are in the order of their stamps.
    std::string line = QDateTime::currentDateTime().toString(Qt::TextDate).toStdString();
    line += kind == LineKind::Error ? "ERROR:\t" : "\t\t";
    line += text;
    pendingLines_.push_back(std::move(line));
}

void KQTrace::timerEvent(QTimerEvent* /*event*/)
{
    if (textEdit_.isNull())
        return;
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines.swap(pendingLines_);
    }
    if (lines.empty())
        return;
    QString text;
    for (const std::string& line : lines) {
        text.append(QString::fromStdString(line));
        text.append(QStringLiteral("\n\n"));
    }
    // Outside the lock: a slot that reacts to the view's change may trace again.
    QMetaObject::invokeMethod(textEdit_.data(), "append", Qt::AutoConnection, Q_ARG(QString, text));
}
