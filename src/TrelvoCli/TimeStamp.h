#pragma once

#include <chrono>
#include <string>

namespace trelvocli {

class TimeStamp
{
public:
    // ISO 8601 in UTC with milliseconds, e.g. "2026-12-17T02:03:04.056Z".
    static std::string iso8601(std::chrono::system_clock::time_point when);
    static std::string now() { return iso8601(std::chrono::system_clock::now()); }
};

} // namespace trelvocli
