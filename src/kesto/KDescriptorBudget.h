#pragma once

#include <cstddef>
#include <kesto/kesto_export.h>

namespace kesto {

// The file descriptors the process may still open under its RLIMIT_NOFILE.
class KESTO_EXPORT KDescriptorBudget
{
public:
    struct Budget
    {
        // Descriptors still free: the limit less those open now.
        std::size_t free = 0;
        std::size_t limit = 0;
    };
    // What is free once the soft limit is raised, as far as the hard limit allows, so that at
    // least wanted more descriptors fit; a soft limit that already fits them is left alone.
    static Budget raiseFor(std::size_t wanted);
    // Descriptors open in the process now.
    static std::size_t openNow();
};

} // namespace kesto
