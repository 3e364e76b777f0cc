/*
 * Keeps a process-wide list of listeners and delivers each message to them under one mutex.
 * Because the lock is held during delivery, stopListening() waits for a delivery in progress. For
 * the same reason a listener's callback must not trace, start listening or stop listening.
 */
#include <algorithm>
#include <kesto/KTraceListener.h>
#include <mutex>
#include <vector>

namespace {

struct Registry
{
    std::mutex mutex;
    std::vector<KTraceListener*> listeners;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

template <typename Deliver> void deliverToAll(Deliver deliver)
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    for (KTraceListener* listener : reg.listeners)
        deliver(listener);
}

} // namespace

KTraceListener::KTraceListener() = default;

KTraceListener::~KTraceListener()
{
    stopListening();
}

void KTraceListener::startListening()
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // The find keeps a second call from adding the listener twice, which would deliver every
    // message twice.
    if (std::find(reg.listeners.begin(), reg.listeners.end(), this) == reg.listeners.end())
        reg.listeners.push_back(this);
}

void KTraceListener::stopListening()
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.listeners.erase(std::remove(reg.listeners.begin(), reg.listeners.end(), this),
                        reg.listeners.end());
}

namespace kesto {

void trace(const std::string& message)
{
    deliverToAll([&](KTraceListener* listener) { listener->traceMessage(message); });
}

void traceError(const std::string& message)
{
    deliverToAll([&](KTraceListener* listener) { listener->traceErrorMessage(message); });
}

} // namespace kesto
