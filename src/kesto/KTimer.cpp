/*
 * Times preset intervals against a clock that can be replaced process-wide; every reading goes
 * through now(), which falls back to steady_clock.
 */
#include <kesto/KTimer.h>
#include <mutex>

namespace kesto {

namespace {
std::mutex clockMutex;
KTimer::Clock& clock()
{
    static KTimer::Clock installed;
    return installed;
}
} // namespace

void KTimer::setClock(Clock replacement)
{
    std::lock_guard<std::mutex> lock(clockMutex);
    clock() = std::move(replacement);
}

std::chrono::steady_clock::time_point KTimer::now()
{
    std::lock_guard<std::mutex> lock(clockMutex);
    // The lock is held while the installed clock runs, so a replacement clock that calls now()
    // would deadlock.
    return clock() ? clock()() : std::chrono::steady_clock::now();
}

void KTimer::start()
{
    start_ = now();
    started_ = true;
}

bool KTimer::isDone() const
{
    return started_ && remaining() == 0;
}

unsigned long long KTimer::remaining() const
{
    if (!started_)
        return preset_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now() - start_);
    // A clock that reads earlier than start_ gives a negative elapsed time. It is taken as 0, so
    // remaining() returns the full preset.
    const auto elapsedMs =
        static_cast<unsigned long long>(elapsed.count() < 0 ? 0 : elapsed.count());
    return elapsedMs >= preset_ ? 0 : preset_ - elapsedMs;
}

} // namespace kesto
