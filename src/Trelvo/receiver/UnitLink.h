#pragma once

#include <chrono>
#include <optional>

// How one unit has been answering since the last search.
struct UnitLink
{
    // It answered its last request (after retries if need be).
    bool online = false;
    std::optional<std::chrono::steady_clock::time_point> lastSeen;
    unsigned int answers = 0;
    // Requests sent again after a lost answer.
    unsigned int retries = 0;
    // Exchanges that failed after all their retries.
    unsigned int timeOuts = 0;
};
