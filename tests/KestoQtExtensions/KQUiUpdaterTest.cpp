#include <KestoQtExtensions/KQUiUpdater.h>
#include <KestoQtExtensions/KQUpdateItem.h>
#include <QRegularExpression>
#include <QTest>
#include <QTimerEvent>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Records every call it receives, in order.
class Receiver : public QObject
{
    Q_OBJECT

public:
    std::vector<int> received;
    int pings = 0;
    KQUiUpdater* updater = nullptr;
    int next = 0;

public slots:
    void record(int value) { received.push_back(value); }
    void ping() { ++pings; }
    // Queues its follower from inside the updater's own run.
    void chain(int value)
    {
        received.push_back(value);
        next = value + 1;
        updater->add(KQUpdateItem(this, "chain", Q_ARG(int, next)));
    }
};

// The queue runs on the 250 ms timer; tests deliver its event themselves.
void tick(KQUiUpdater& updater)
{
    QTimerEvent event(0);
    QCoreApplication::sendEvent(&updater, &event);
}

} // namespace

class KQUiUpdaterTest : public QObject
{
    Q_OBJECT

private slots:
    void runsQueuedCallsOnceInOrder();
    void runsItemsOfTwoThreadsInLockOrder();
    void runsCallsQueuedByCallsAtTheNextTick();
};

void KQUiUpdaterTest::runsQueuedCallsOnceInOrder()
{
    Receiver receiver;
    KQUiUpdater updater(&receiver);
    QCOMPARE(updater.parent(), nullptr);
    int first = 1;
    int second = 2;
    const QString text = "wrong type";
    const KQUpdateItem firstItem(&receiver, "record", Q_ARG(int, first));
    updater.add(firstItem);
    updater.add(KQUpdateItem());
    updater.add(KQUpdateItem(&receiver, "noSuchMethod", Q_ARG(int, first)));
    updater.add(KQUpdateItem(&receiver, "record", Q_ARG(QString, text)));
    updater.add(KQUpdateItem(nullptr, "record", Q_ARG(int, first)));
    updater.add(KQUpdateItem(&receiver, "ping", QGenericArgument()));
    updater.add(KQUpdateItem(&receiver, "record", Q_ARG(int, second)));
    updater.add(firstItem);
    // The value is read when the call runs, not when it was queued.
    second = 20;
    QVERIFY(receiver.received.empty());

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such method .*noSuchMethod"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No such method .*record\\(QString\\)"));
    tick(updater);
    QCOMPARE(receiver.received, (std::vector<int>{1, 20, 1}));
    QCOMPARE(receiver.pings, 1);

    // Everything ran or was dropped: the next tick calls nothing.
    tick(updater);
    QCOMPARE(receiver.received.size(), size_t(3));
    QCOMPARE(receiver.pings, 1);
}

void KQUiUpdaterTest::runsItemsOfTwoThreadsInLockOrder()
{
    constexpr int itemsPerThread = 2000;
    Receiver receiver;
    KQUiUpdater updater;
    // Thread t queues t * itemsPerThread + i; the values live until the tick has run.
    std::vector<int> values(2 * itemsPerThread);
    std::mutex orderMutex;
    std::vector<int> addOrder;
    auto queueAll = [&](int thread) {
        for (int i = 0; i < itemsPerThread; ++i) {
            int& value = values[size_t(thread * itemsPerThread + i)];
            value = thread * itemsPerThread + i;
            // Holding a lock of our own around add makes the updater's lock order visible.
            std::lock_guard<std::mutex> lock(orderMutex);
            updater.add(KQUpdateItem(&receiver, "record", Q_ARG(int, value)));
            addOrder.push_back(value);
        }
    };
    std::thread first(queueAll, 0);
    std::thread second(queueAll, 1);
    first.join();
    second.join();

    tick(updater);
    QCOMPARE(receiver.received, addOrder);
}

void KQUiUpdaterTest::runsCallsQueuedByCallsAtTheNextTick()
{
    KQUiUpdater updater;
    Receiver receiver;
    receiver.updater = &updater;
    int first = 1;
    updater.add(KQUpdateItem(&receiver, "chain", Q_ARG(int, first)));
    tick(updater);
    QCOMPARE(receiver.received, std::vector<int>{1});
    tick(updater);
    QCOMPARE(receiver.received, (std::vector<int>{1, 2}));
}

QTEST_MAIN(KQUiUpdaterTest)
#include "KQUiUpdaterTest.moc"
