#pragma once

#include <chrono>
#include <kesto/kesto_export.h>

namespace kesto {

// Tells the service manager (systemd) how a service started by it is doing: ready, alive for
// its watchdog, stopping. Outside a service every call does nothing.
class KESTO_EXPORT KServiceManager
{
public:
    KServiceManager();

    // The service has done what it needs before it is of use; told once.
    void ready();
    // Still alive; sent at most twice per watchdog period, so it may be called freely.
    void alive();
    void stopping();
    // Whether stderr goes to the journal, which reads a "<N>" in front of a line as its
    // priority.
    static bool stderrIsJournal();

private:
    std::chrono::steady_clock::duration watchdogHalf_{};
    std::chrono::steady_clock::time_point lastAlive_{};
    bool ready_ = false;
};

} // namespace kesto
