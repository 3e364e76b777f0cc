/*
 * Passes a systemd service's state on through sd_notify. Ready is sent once, watchdog pings are
 * throttled to half the period the manager set, and stopping is sent on every call.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <kesto/KServiceManager.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace kesto {

KServiceManager::KServiceManager()
{
    std::uint64_t microseconds = 0;
    // A positive result means a watchdog is armed for this process. A 30 s period becomes a 15 s
    // half. Without a watchdog, watchdogHalf_ stays zero and alive() sends nothing.
    if (sd_watchdog_enabled(0, &microseconds) > 0)
        watchdogHalf_ = std::chrono::microseconds(microseconds / 2);
}

void KServiceManager::ready()
{
    if (ready_)
        return;
    ready_ = true;
    sd_notify(0, "READY=1");
}

void KServiceManager::alive()
{
    if (watchdogHalf_ == std::chrono::steady_clock::duration::zero())
        return;
    const auto now = std::chrono::steady_clock::now();
    // Calls made within half a period of the last ping are dropped, so calls every second with a
    // 15 s half send one ping per 15 s.
    if (now - lastAlive_ < watchdogHalf_)
        return;
    lastAlive_ = now;
    sd_notify(0, "WATCHDOG=1");
}

void KServiceManager::stopping()
{
    sd_notify(0, "STOPPING=1");
}

// JOURNAL_STREAM names the device and inode of the stream the journal gave the service; stderr
// may since have been sent elsewhere.
bool KServiceManager::stderrIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    struct stat status = {};
    if (stream == nullptr || ::fstat(STDERR_FILENO, &status) != 0)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && device == status.st_dev &&
           inode == status.st_ino;
}

} // namespace kesto
