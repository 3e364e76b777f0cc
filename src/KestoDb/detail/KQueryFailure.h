#pragma once

#include <string>

namespace kesto {

// A load that meets an exception gives false and keeps the rows as far as it got; since the
// table's calls carry no reason, the reason goes to whoever follows the library's trace.
class KQueryFailure
{
public:
    // Called in a catch block: traces the exception being handled, as an error of operation.
    static void traceCurrent(const std::string& operation);
};

} // namespace kesto
