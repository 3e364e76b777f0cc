#pragma once

#include <Trelvo/readings/UnitReading.h>
#include <optional>
#include <string>
#include <vector>

namespace trelvo {

// The one table of a unit report's fields: every output (poll's and history's CSV, dump, the
// broker's JSON and Home Assistant's discovery, the metrics page, the trend exports) takes its
// names, units and order from here, so that a plant reads the same name for the same quantity
// everywhere. Times first, then station, port and unit; a time in microseconds ends in Us, one
// in ticks in Ticks.
class ReadingFields
{
public:
    enum class Type
    {
        Time,    // ISO 8601 in UTC
        Text,    // station and port
        Integer, // a whole number
        Flag     // 1 or 0 in CSV, true or false in JSON
    };
    enum class Role
    {
        Time,          // when the report was taken
        Identity,      // where it came from: station, port, unit
        Configuration, // a configuration register, as configure names it
        Measurement,   // a sensor value or average
        State,         // how the unit answers: online, last seen
        Counter        // a link count that only grows until the next search
    };
    enum class Unit
    {
        None,
        Microseconds,
        Ticks,
        Count
    };
    struct Field
    {
        const char* name;
        Type type;
        Role role;
        Unit unit;
        // What a person reads: Home Assistant's entity name, the README's table.
        const char* label;
        // The readings table's column the field is kept in or made from (the µs and the ticks
        // of a register share one), under the name stored tables have; null when not kept.
        const char* column;
        // The name files of earlier versions used for the same value, read back by configure
        // --from; null when there was none.
        const char* formerName;
        // The value of an Integer or Flag field (a flag as 1 or 0); null for the others.
        long long (*number)(const UnitReading& reading);
        // The value of a Text field; null for the others.
        const std::string& (*text)(const UnitReading& reading);
    };

    static const std::vector<Field>& all();
    // The fields kept, in order.
    static std::vector<Field> where(bool (*keep)(const Field&));
    static std::vector<std::string> names(const std::vector<Field>& fields);
    static std::vector<std::string> names() { return names(all()); }
    // What a kept reading holds: every field with a column.
    static bool kept(const Field& field) { return field.column != nullptr; }
    // A register's value is unknown in a reading of a change of link state.
    static bool known(const Field& field, const UnitReading& reading)
    {
        return reading.hasRegisters ||
               (field.role != Role::Configuration && field.role != Role::Measurement);
    }
    // The field's value as a CSV cell: a time in ISO 8601 (lastSeen for the unit's last-seen
    // time, empty when it never answered), a flag as 1 or 0, an unknown register empty.
    static std::string text(const Field& field, const UnitReading& reading,
                            const std::optional<ReadingTime>& lastSeen);
    static std::vector<std::string> texts(const std::vector<Field>& fields,
                                          const UnitReading& reading,
                                          const std::optional<ReadingTime>& lastSeen);
};

} // namespace trelvo
