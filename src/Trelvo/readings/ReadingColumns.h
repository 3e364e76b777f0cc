#pragma once

#include <Trelvo/readings/UnitReading.h>
#include <cstddef>
#include <kesto/KSqlBase.h>
#include <string>
#include <vector>

namespace trelvo {

// The columns of the readings table, in one place for the statements that make, upgrade,
// write and read it. Their names match the receiver table's keys and stay those that stored
// tables have; ReadingFields gives the field each one holds.
class ReadingColumns
{
public:
    // In the order of UnitReading's arrays.
    static constexpr const char* configuration[] = {"scale", "offset", "pulsewidth", "deadtime"};
    static constexpr const char* sensors[] = {"sensor0", "sensor1", "sensor2", "sensor3"};
    static constexpr const char* averages[] = {"sensor0avg", "sensor1avg", "sensor2avg",
                                               "sensor3avg"};
    // Where and when a reading was taken: together the table's unique key.
    static constexpr const char* key[] = {"station", "port", "unit", "time"};
    // The unit's link state, added to tables of earlier versions with 0 for their rows.
    static constexpr const char* link[] = {"online", "answers", "retries", "timeouts"};
    static constexpr const char* keyIndex = "readings_key";
    // The plain index of earlier versions, which the unique key replaces.
    static constexpr const char* formerIndex = "readings_unit_time";

    // Visits the twelve register columns with the reading's field for each (const or not).
    template <typename Reading, typename Visit>
    static void forEachRegister(Reading&& reading, Visit visit)
    {
        for (std::size_t index = 0; index < 4; ++index) {
            visit(configuration[index], reading.configuration[index]);
            visit(sensors[index], reading.sensors[index]);
            visit(averages[index], reading.averages[index]);
        }
    }

    // The register columns alone, in forEachRegister()'s order.
    static std::vector<std::string> registers();
    // The columns a reading is written to: time, station, port, unit, the registers, the link.
    static std::vector<std::string> written();

    static std::string quoted(const std::string& name)
    {
        return kesto::KSqlBase::quote(name, kesto::KSqlBase::Quoting::Identifier);
    }
};

} // namespace trelvo
