#pragma once

// Unit reports for the reading log tests: distinct stations, ports, units and times.
#include <Trelvo/readings/UnitReading.h>
#include <chrono>
#include <string>

inline trelvo::ReadingTime sampleTime(int seconds)
{
    // 2026-12-17T08:00:00Z, with milliseconds, since the log keeps them.
    return trelvo::ReadingTime(std::chrono::seconds(1797494400 + seconds)) +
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

// The columns of the readings table as the earlier version made it, for CREATE TABLE: every
// register required, no link state. timeType: the time column's type.
inline std::string earlierVersionColumns(const std::string& timeType)
{
    std::string columns = "\"time\" " + timeType +
                          " NOT NULL, \"station\" TEXT NOT NULL, \"port\" TEXT NOT NULL, "
                          "\"unit\" INTEGER NOT NULL";
    for (const char* name :
         {"scale", "offset", "pulsewidth", "deadtime", "sensor0", "sensor1", "sensor2", "sensor3",
          "sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg"})
        columns += std::string(", \"") + name + "\" INTEGER NOT NULL";
    return columns;
}
