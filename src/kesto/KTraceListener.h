#pragma once

#include <string>

// Receives the library's trace output. A listener registers itself on construction and
// unregisters on destruction; kesto::trace() and kesto::traceError() reach every live one.
class KTraceListener
{
public:
    KTraceListener();
    virtual ~KTraceListener();
    KTraceListener(const KTraceListener&) = delete;
    KTraceListener& operator=(const KTraceListener&) = delete;

    virtual void traceMessage(const std::string& message) = 0;
    virtual void traceErrorMessage(const std::string& message) = 0;
};

namespace kesto {
void trace(const std::string& message);
void traceError(const std::string& message);
} // namespace kesto
