#pragma once

#include <kesto/kesto_export.h>
#include <string>

// Receives the library's trace output. kesto::trace() and kesto::traceError() reach every
// listener between its startListening() and its stopListening() (or destruction).
class KESTO_EXPORT KTraceListener
{
public:
    KTraceListener();
    virtual ~KTraceListener();
    KTraceListener(const KTraceListener&) = delete;
    KTraceListener& operator=(const KTraceListener&) = delete;

    virtual void traceMessage(const std::string& message) = 0;
    virtual void traceErrorMessage(const std::string& message) = 0;

protected:
    // Derived listeners call this last in their constructor: a trace from another thread must
    // not reach an object whose own part is not built yet. Calling it twice is fine.
    void startListening();
    // Derived listeners call this first in their destructor: from then on no trace reaches
    // them, and one being delivered on another thread has finished. Calling it twice is fine.
    void stopListening();
};

namespace kesto {
KESTO_EXPORT void trace(const std::string& message);
KESTO_EXPORT void traceError(const std::string& message);
} // namespace kesto
