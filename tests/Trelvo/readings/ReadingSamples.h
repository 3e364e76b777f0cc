#pragma once

// Unit reports for the reading log tests: distinct stations, ports, units and times.
#include <Trelvo/readings/UnitReading.h>
#include <chrono>
#include <string>

inline std::chrono::system_clock::time_point sampleTime(int seconds)
{
    // 2026-12-17T08:00:00Z, with milliseconds, since the log keeps them.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1797494400 + seconds)) +
           std::chrono::milliseconds(125);
}

inline trelvo::UnitReading sampleReading(int seconds, const std::string& station,
                                         const std::string& port, unsigned int unit)
{
    trelvo::UnitReading reading;
    reading.time = sampleTime(seconds);
    reading.station = station;
    reading.port = port;
    reading.unit = unit;
    const int base = static_cast<int>(unit) * 100 + seconds;
    reading.configuration = {3, 50, 80, 750 + base};
    reading.sensors = {base, base + 1, -base, 32767};
    reading.averages = {base + 10, base + 11, -32768, 0};
    return reading;
}
