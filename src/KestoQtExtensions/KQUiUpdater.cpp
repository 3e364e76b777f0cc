#include <KestoQtExtensions/KQUiUpdater.h>
#include <QMetaObject>

namespace {

constexpr int runIntervalMs = 250;

} // namespace

KQUiUpdater::KQUiUpdater(QObject* owner) : QObject(nullptr), owner_(owner)
{
    startTimer(runIntervalMs);
}

KQUiUpdater::~KQUiUpdater() = default;

void KQUiUpdater::add(const KQUpdateItem& item)
{
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(item);
}

void KQUiUpdater::timerEvent(QTimerEvent* /*event*/)
{
    std::vector<KQUpdateItem> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due.swap(items_);
    }
    // The calls run outside the lock, so a called method may queue the next call itself;
    // whatever is added now runs at the next tick.
    for (const KQUpdateItem& item : due) {
        if (item.object_ != nullptr)
            QMetaObject::invokeMethod(item.object_, item.method_.c_str(), Qt::AutoConnection,
                                      QGenericReturnArgument(), item.argument_);
    }
}
