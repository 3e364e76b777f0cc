/*
 * Counts the process's open descriptors from /proc/self/fd and raises the soft RLIMIT_NOFILE so
 * that a wanted number more fit.
 */
#include <algorithm>
#include <filesystem>
#include <kesto/KDescriptorBudget.h>
#include <sys/resource.h>

namespace kesto {

std::size_t KDescriptorBudget::openNow()
{
    std::error_code error;
    std::size_t open = 0;
    // An error opening or walking the directory ends the count, so an unreadable /proc gives 0.
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end;
         !error && entry != end; entry.increment(error))
        ++open;
    // The iterator's own descriptor is counted too, and it is closed by now.
    return open > 0 ? open - 1 : 0;
}

KDescriptorBudget::Budget KDescriptorBudget::raiseFor(std::size_t wanted)
{
    const std::size_t open = openNow();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return {};
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < open + wanted) {
        rlimit raised = limit;
        // Example: 10 open, 100 wanted, soft 64 and hard 4096 make the soft limit 110; with a hard
        // limit of 80 it becomes 80, leaving 70 free. A failed setrlimit keeps the old limit.
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY
                              ? static_cast<rlim_t>(open + wanted)
                              : std::min<rlim_t>(limit.rlim_max, open + wanted);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    const std::size_t soft =
        limit.rlim_cur == RLIM_INFINITY ? open + wanted : static_cast<std::size_t>(limit.rlim_cur);
    return {soft > open ? soft - open : 0, soft};
}

} // namespace kesto
