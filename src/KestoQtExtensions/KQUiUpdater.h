#pragma once

#include <KestoQtExtensions/KQUpdateItem.h>
#include <KestoQtExtensions/kestoqtextensions_export.h>
#include <QObject>
#include <mutex>
#include <vector>

// Runs method calls that any thread queued, in the order they were queued, on the updater's
// own thread every 250 ms. A call that Qt refuses is skipped; the queue is emptied anyway.
class KESTOQTEXTENSIONS_EXPORT KQUiUpdater : public QObject
{
    Q_OBJECT

public:
    // owner is kept but is not the Qt parent: the creator deletes the updater.
    explicit KQUiUpdater(QObject* owner = nullptr);
    ~KQUiUpdater() override;

    void add(const KQUpdateItem& item);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QObject* owner_;
    std::vector<KQUpdateItem> items_;
    std::mutex mutex_;
};
