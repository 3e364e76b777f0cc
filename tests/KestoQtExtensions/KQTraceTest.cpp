/*
 * Checks KQTrace, which collects trace lines from its static calls, its listener methods and the
 * library's kesto::trace functions. It holds them until a timer event and then appends them, each
 * with a time stamp, to the QTextEdit given to attach. Static calls go to the most recently built
 * instance that still exists. Lines queued while no view is attached wait for the next one.
 * Several tests queue from other threads while the main thread flushes, or while instances are
 * built and destroyed.
 */
#include <KestoQtExtensions/KQTrace.h>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimerEvent>
#include <atomic>
#include <functional>
#include <kesto/KTraceListener.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Queue = std::function<void(KQTrace&, const std::string&)>;
Q_DECLARE_METATYPE(Queue)

namespace {

// The flush runs on the 500 ms timer; tests deliver its event themselves.
void flush(KQTrace& trace)
{
    // A timer id of 0 is enough, so KQTrace does not tell this event apart from its own timer's.
    QTimerEvent tick(0);
    QCoreApplication::sendEvent(&trace, &tick);
}

// The view's text without the blank line that follows every trace line.
QStringList shownLines(const QTextEdit& edit)
{
    return edit.toPlainText().split('\n', Qt::SkipEmptyParts);
}

// Group 1 is the time stamp in Qt::TextDate form, group 2 the separator (two tabs for a message,
// "ERROR:\t" for an error) and group 3 the message.
const QRegularExpression
    stampedLine(R"(^(\w{3} \w{3} \d{1,2} \d{2}:\d{2}:\d{2} \d{4})(\t\t|ERROR:\t)(.*)$)");

QString messageOf(const QString& line)
{
    // Gives an empty string for a line that does not match.
    return stampedLine.match(line).captured(3);
}

} // namespace

class KQTraceTest : public QObject
{
    Q_OBJECT

private slots:
    void formatsLines_data();
    void formatsLines();
    void sendsOnePeriodInOneAppend();
    void showsWhatCameBeforeAttach();
    void acceptsTracesFromTheViewsOwnSignals();
    void keepsEveryThreadsOrder();
    void staticCallsFollowTheLivingInstance();
    void survivesTracesWhileInstancesComeAndGo();
};

// Each row queues the same text by another route: std::string or C string, message or error,
// static call or library call.
void KQTraceTest::formatsLines_data()
{
    QTest::addColumn<Queue>("queue");
    QTest::addColumn<QString>("separator");

    QTest::newRow("message") << Queue([](KQTrace&, const std::string& text) {
        KQTrace::message(text);
    }) << "\t\t";
    QTest::newRow("message of C text") << Queue([](KQTrace&, const std::string& text) {
        std::string copy = text;
        KQTrace::message(copy.data());
    }) << "\t\t";
    QTest::newRow("error") << Queue([](KQTrace&, const std::string& text) {
        KQTrace::errorMessage(text);
    }) << "ERROR:\t";
    QTest::newRow("error of C text") << Queue([](KQTrace&, const std::string& text) {
        std::string copy = text;
        KQTrace::errorMessage(copy.data());
    }) << "ERROR:\t";
    // The library's trace calls, made from this program rather than from the sink's own module.
    QTest::newRow("library trace")
        << Queue([](KQTrace&, const std::string& text) { kesto::trace(text); }) << "\t\t";
    QTest::newRow("library error")
        << Queue([](KQTrace&, const std::string& text) { kesto::traceError(text); }) << "ERROR:\t";
}

void KQTraceTest::formatsLines()
{
    QFETCH(Queue, queue);
    QFETCH(QString, separator);

    KQTrace trace;
    QTextEdit edit;
    KQTrace::attach(&edit);
    QSignalSpy appends(&edit, &QTextEdit::textChanged);
    // The stamp has whole seconds only, so the lower bound is moved back a second to allow for a
    // stamp cut down below the current time.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    queue(trace, "Port 3 opened");
    const QDateTime after = QDateTime::currentDateTime();
    flush(trace);

    QCOMPARE(appends.count(), 1);
    const QString text = edit.toPlainText();
    // chopped(2) drops the two newlines after the line before matching, because the pattern ends
    // at the message.
    const QRegularExpressionMatch match = stampedLine.match(text.chopped(2));
    QVERIFY2(match.hasMatch(), qPrintable(text));
    QCOMPARE(text, match.captured(1) + separator + "Port 3 opened\n\n");
    const QDateTime stamp = QDateTime::fromString(match.captured(1), Qt::TextDate);
    QVERIFY2(stamp >= before && stamp <= after, qPrintable(match.captured(1)));
}

// One flush with three pending lines gives one textChanged. A flush with nothing pending gives
// none.
void KQTraceTest::sendsOnePeriodInOneAppend()
{
    KQTrace trace;
    QTextEdit edit;
    KQTrace::attach(&edit);
    QSignalSpy appends(&edit, &QTextEdit::textChanged);

    flush(trace);
    QCOMPARE(appends.count(), 0);

    KQTrace::message("first");
    KQTrace::errorMessage("second");
    trace.traceMessage("third");
    flush(trace);
    // The second flush has nothing left, so the count stays at one.
    flush(trace);
    QCOMPARE(appends.count(), 1);
    const QStringList lines = shownLines(edit);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(messageOf(lines[0]), QString("first"));
    QVERIFY(lines[1].contains(QRegularExpression(R"(\d{4}ERROR:\tsecond$)")));
    QCOMPARE(messageOf(lines[2]), QString("third"));
}

void KQTraceTest::showsWhatCameBeforeAttach()
{
    KQTrace trace;
    QTextEdit first;
    first.setPlainText("left over");
    KQTrace::message("early");
    flush(trace);
    // With no view attached the line stays queued, and the unattached view is not touched.
    QCOMPARE(first.toPlainText(), QString("left over"));

    // attach makes the view read-only and clears its old text, so only the two trace lines appear
    // after the flush.
    KQTrace::attach(&first);
    QVERIFY(first.isReadOnly());
    KQTrace::message("late");
    flush(trace);
    const QStringList lines = shownLines(first);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(messageOf(lines[0]), QString("early"));
    QCOMPARE(messageOf(lines[1]), QString("late"));

    // Another view takes over from now on and starts empty.
    QTextEdit second;
    second.setPlainText("left over");
    KQTrace::attach(&second);
    KQTrace::message("moved");
    flush(trace);
    QCOMPARE(shownLines(first).size(), 2);
    QCOMPARE(shownLines(second).size(), 1);
    QCOMPARE(messageOf(shownLines(second)[0]), QString("moved"));

    // A view that is gone receives nothing; its lines wait for the next one.
    {
        QTextEdit closed;
        KQTrace::attach(&closed);
    }
    KQTrace::message("kept");
    flush(trace);
    KQTrace::attach(&second);
    flush(trace);
    // Reattaching the second view clears it again, and the line queued while the closed view was
    // attached appears first.
    QCOMPARE(messageOf(shownLines(second).value(0)), QString("kept"));
}

// Shows that tracing from a slot called during a flush is accepted.
void KQTraceTest::acceptsTracesFromTheViewsOwnSignals()
{
    KQTrace trace;
    QTextEdit edit;
    int changes = 0;
    connect(&edit, &QTextEdit::textChanged,
            [&changes] { KQTrace::message("change " + std::to_string(++changes)); });
    KQTrace::attach(&edit);
    KQTrace::message("first");
    flush(trace);
    flush(trace);
    const QStringList lines = shownLines(edit);
    // Clearing the view on attach fires textChanged and queues "change 1" ahead of "first". The
    // first flush's append queues "change 2", which the second flush shows. The "change 3" queued
    // by that append is never flushed.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(messageOf(lines[0]), QString("change 1"));
    QCOMPARE(messageOf(lines[1]), QString("first"));
    QCOMPARE(messageOf(lines[2]), QString("change 2"));
}

// Even threads use the static calls and odd threads call the instance's error method, all while
// the main thread flushes.
void KQTraceTest::keepsEveryThreadsOrder()
{
    constexpr int threadCount = 8;
    constexpr int messagesPerThread = 3000;
    KQTrace trace;
    QTextEdit edit;
    KQTrace::attach(&edit);

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&trace, &finished, t] {
            for (int i = 0; i < messagesPerThread; ++i) {
                const std::string text = std::to_string(t) + " " + std::to_string(i);
                // Half the threads come in as the library's listener, half by the statics.
                if (t % 2 == 0)
                    KQTrace::message(text);
                else
                    trace.traceErrorMessage(text);
            }
            ++finished;
        });
    }
    // Flushing goes on while the threads still queue, so lines are taken in several batches.
    while (finished.load() < threadCount)
        flush(trace);
    for (std::thread& thread : threads)
        thread.join();
    // The last flush picks up whatever was queued after the loop's last pass.
    flush(trace);

    std::vector<int> next(threadCount, 0);
    int seen = 0;
    for (const QString& line : shownLines(edit)) {
        const QStringList parts = messageOf(line).split(' ');
        QCOMPARE(parts.size(), 2);
        const int thread = parts[0].toInt();
        // Each line must be an error exactly when it came from an odd thread. Its number must be
        // the next one expected for that thread, so no line is lost, repeated or reordered within
        // a thread.
        QCOMPARE(line.contains("ERROR:"), thread % 2 == 1);
        QCOMPARE(parts[1].toInt(), next[thread]);
        ++next[thread];
        ++seen;
    }
    QCOMPARE(seen, threadCount * messagesPerThread);
}

void KQTraceTest::staticCallsFollowTheLivingInstance()
{
    QTextEdit edit;
    edit.setPlainText("untouched");
    auto older = std::make_unique<KQTrace>();
    // The instance casts by that name to its KTraceListener base.
    QCOMPARE(older->qt_metacast("KTraceListener"),
             static_cast<void*>(static_cast<KTraceListener*>(older.get())));
    {
        KQTrace newer;
        KQTrace::attach(&edit);
        KQTrace::message("to the newer");
        // Flushing the older instance shows nothing, because the static call went to the newer
        // one.
        flush(*older);
        QCOMPARE(edit.toPlainText(), QString());
        flush(newer);
        QCOMPARE(messageOf(shownLines(edit).value(0)), QString("to the newer"));
    }
    // The instance the static calls addressed is gone: they must not reach it, nor the older.
    KQTrace::message("nowhere");
    QTextEdit other;
    other.setPlainText("untouched");
    KQTrace::attach(&other);
    // With the static target gone, attach neither makes the view read-only nor clears it, so the
    // older instance does not take the static calls back.
    QVERIFY(!other.isReadOnly());
    QCOMPARE(other.toPlainText(), QString("untouched"));
    // A static call made once no instance is left is simply dropped.
    older.reset();
    KQTrace::message("nowhere");
}

// Library traces and static calls from other threads while instances are built and torn down
// must never reach a half-built or half-destroyed one.
void KQTraceTest::survivesTracesWhileInstancesComeAndGo()
{
    // Thread 0 uses the library's trace, thread 1 its error call and thread 2 the static call. All
    // three loop until done is set.
    std::atomic<bool> done{false};
    std::vector<std::thread> tracers;
    for (int t = 0; t < 3; ++t) {
        tracers.emplace_back([&done, t] {
            while (!done) {
                if (t == 0)
                    kesto::trace("library");
                else if (t == 1)
                    kesto::traceError("library");
                else
                    KQTrace::message("static");
            }
        });
    }
    // Each round builds two instances, destroys the first while the second is alive, and then ends
    // the second.
    for (int round = 0; round < 200; ++round) {
        auto first = std::make_unique<KQTrace>();
        KQTrace second;
        first.reset();
    }
    done = true;
    for (std::thread& tracer : tracers)
        tracer.join();

    // After the storm a new instance still receives the library's traces.
    KQTrace trace;
    QTextEdit edit;
    KQTrace::attach(&edit);
    kesto::trace("heard once built");
    flush(trace);
    QCOMPARE(messageOf(shownLines(edit).value(0)), QString("heard once built"));
}

QTEST_MAIN(KQTraceTest)
#include "KQTraceTest.moc"
