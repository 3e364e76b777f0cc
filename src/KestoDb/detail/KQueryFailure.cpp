/*
 * Reports the exception currently being handled as one error line on the library's trace.
 */
#include <KestoDb/detail/KQueryFailure.h>
#include <exception>
#include <kesto/KTraceListener.h>

namespace kesto {

void KQueryFailure::traceCurrent(const std::string& operation)
{
    std::string reason = "an exception of no known kind";
    try {
        // Rethrowing is how the handler learns the exception's type; outside a catch block this
        // would call std::terminate.
        throw;
    } catch (const std::exception& failure) {
        reason = failure.what();
    } catch (...) {
    }
    traceError(operation + " gave up: " + reason);
}

} // namespace kesto
