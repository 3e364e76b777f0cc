/*
 * Defines the single ordered list of reading fields and turns fields into CSV cells. Each field
 * pairs a name, type, role, unit, label, stored column and former name with a function that takes
 * its value from a UnitReading. all() builds the list once, on its first call, as a function-local
 * static; where() and names() keep its order. text() picks how a field is written from its type,
 * and leaves register and sensor cells empty when the reading has no registers.
 */
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/receiver/ReceiverTicks.h>

namespace trelvo {

namespace {

using Field = ReadingFields::Field;
using Type = ReadingFields::Type;
using Role = ReadingFields::Role;
using Unit = ReadingFields::Unit;

// Each index gives a plain function that fits Field::number: configuration register index, passed
// through registerBits.
template <std::size_t index> long long registerValue(const UnitReading& reading)
{
    return registerBits(reading.configuration[index]);
}

// The same register converted from ticks to microseconds. A register's Us and Ticks fields share
// one column and differ only in which of these two functions they use.
template <std::size_t index> long long registerMicroseconds(const UnitReading& reading)
{
    return registerTicksToMicroseconds(reading.configuration[index]);
}

template <std::size_t index> long long sensor(const UnitReading& reading)
{
    return reading.sensors[index];
}

template <std::size_t index> long long average(const UnitReading& reading)
{
    return reading.averages[index];
}

// A register field: its value as the unit holds it.
Field registerField(const char* name, Unit unit, const char* label, const char* column,
                    const char* formerName, long long (*number)(const UnitReading&))
{
    // Register fields are Integer Configuration fields with a number function and no text
    // function.
    return {name,   Type::Integer, Role::Configuration, unit, label, column, formerName,
            number, nullptr};
}

// A measurement's column is its name, and it has no former name.
Field measurement(const char* name, const char* label, long long (*number)(const UnitReading&))
{
    // Sensor fields keep the names of the receiver table's keys, also as columns.
    return {name,   Type::Integer, Role::Measurement, Unit::None, label, name, nullptr,
            number, nullptr};
}

Field counter(const char* name, const char* label, const char* column,
              long long (*number)(const UnitReading&))
{
    // Counters are Integer fields with the Count unit and no former name.
    return {name,   Type::Integer, Role::Counter, Unit::Count, label,
            column, nullptr,       number,        nullptr};
}

} // namespace

// The order here is the order every output uses. lastSeen has no column, so kept() leaves it out
// of the stored table, and pulsewidth and deadtime are each the column of two fields.
const std::vector<Field>& ReadingFields::all()
{
    // The column names are those of tables already kept (the receiver table's keys), so that
    // no stored table needs renaming; the field names are what configure calls the values.
    static const std::vector<Field> fields = {
        {"time", Type::Time, Role::Time, Unit::None, "Time", "time", nullptr, nullptr, nullptr},
        {"lastSeen", Type::Time, Role::State, Unit::None, "Last seen", nullptr, nullptr, nullptr,
         nullptr},
        {"station", Type::Text, Role::Identity, Unit::None, "Station", "station", nullptr, nullptr,
         [](const UnitReading& r) -> const std::string& {
             return r.station;
         }},
        {"port", Type::Text, Role::Identity, Unit::None, "Port", "port", nullptr, nullptr,
         [](const UnitReading& r) -> const std::string& {
             return r.port;
         }},
        {"unit", Type::Integer, Role::Identity, Unit::None, "Unit", "unit", nullptr,
         [](const UnitReading& r) -> long long { return r.unit; }, nullptr},
        registerField("inertia", Unit::None, "Inertia", "scale", "scale", registerValue<0>),
        registerField("threshold", Unit::None, "Threshold", "offset", "offset", registerValue<1>),
        registerField("pulseLengthUs", Unit::Microseconds, "Pulse length", "pulsewidth",
                      "pulseWidth", registerMicroseconds<2>),
        registerField("pulseLengthTicks", Unit::Ticks, "Pulse length in ticks", "pulsewidth",
                      "pulseWidthTicks", registerValue<2>),
        registerField("deadTimeUs", Unit::Microseconds, "Dead time", "deadtime", "deadTime",
                      registerMicroseconds<3>),
        registerField("deadTimeTicks", Unit::Ticks, "Dead time in ticks", "deadtime",
                      "deadTimeTicks", registerValue<3>),
        measurement("sensor0", "Sensor 0", sensor<0>),
        measurement("sensor1", "Sensor 1", sensor<1>),
        measurement("sensor2", "Sensor 2", sensor<2>),
        measurement("sensor3", "Sensor 3", sensor<3>),
        measurement("sensor0avg", "Sensor 0 average", average<0>),
        measurement("sensor1avg", "Sensor 1 average", average<1>),
        measurement("sensor2avg", "Sensor 2 average", average<2>),
        measurement("sensor3avg", "Sensor 3 average", average<3>),
        {"online", Type::Flag, Role::State, Unit::None, "Online", "online", nullptr,
         [](const UnitReading& r) -> long long { return r.link.online ? 1 : 0; }, nullptr},
        counter("answers", "Answers", "answers",
                [](const UnitReading& r) -> long long { return r.link.answers; }),
        counter("retries", "Retries", "retries",
                [](const UnitReading& r) -> long long { return r.link.retries; }),
        counter("timeOuts", "Time-outs", "timeouts",
                [](const UnitReading& r) -> long long { return r.link.timeOuts; })};
    return fields;
}

// Copies every field for which keep returns true, in the order of all().
std::vector<Field> ReadingFields::where(bool (*keep)(const Field&))
{
    std::vector<Field> kept;
    for (const Field& field : all())
        if (keep(field))
            kept.push_back(field);
    return kept;
}

// A Time field with the Time role writes the reading's time; the other Time field writes lastSeen,
// or an empty cell when it is absent. Text fields use their text function.
std::string ReadingFields::text(const Field& field, const UnitReading& reading,
                                const std::optional<ReadingTime>& lastSeen)
{
    // Integer and Flag break out of the switch to the shared number path below.
    switch (field.type) {
    case Type::Time:
        if (field.role == Role::Time)
            return TimeStamp::iso8601(reading.time);
        return lastSeen ? TimeStamp::iso8601(*lastSeen) : std::string();
    case Type::Text:
        return field.text(reading);
    case Type::Integer:
    case Type::Flag:
        break;
    }
    // Empty when the reading has no registers and the field is a Configuration or Measurement
    // field; a flag's number of 1 or 0 is written as "1" or "0".
    return known(field, reading) ? std::to_string(field.number(reading)) : std::string();
}

std::vector<std::string> ReadingFields::texts(const std::vector<Field>& fields,
                                              const UnitReading& reading,
                                              const std::optional<ReadingTime>& lastSeen)
{
    std::vector<std::string> row;
    // One cell per field, in the order given.
    row.reserve(fields.size());
    for (const Field& field : fields)
        row.push_back(text(field, reading, lastSeen));
    return row;
}

std::vector<std::string> ReadingFields::names(const std::vector<Field>& fields)
{
    std::vector<std::string> names;
    for (const Field& field : fields)
        names.emplace_back(field.name);
    return names;
}

} // namespace trelvo
