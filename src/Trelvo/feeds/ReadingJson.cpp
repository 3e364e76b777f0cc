/*
 * Writes a reading as one JSON object by walking ReadingFields::all() in order and choosing the
 * writer by each field's type.
 */
#include <Trelvo/feeds/JsonObject.h>
#include <Trelvo/feeds/ReadingJson.h>
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/readings/TimeStamp.h>

namespace trelvo {

std::string ReadingJson::of(const UnitReading& reading)
{
    using Fields = ReadingFields;
    JsonObject json;
    for (const Fields::Field& field : Fields::all()) {
        switch (field.type) {
        case Fields::Type::Time:
            // A report is the moment its unit was last seen.
            json.text(field.name, TimeStamp::iso8601(reading.time));
            break;
        case Fields::Type::Text:
            json.text(field.name, field.text(reading));
            break;
        case Fields::Type::Integer:
            // An integer the reading does not know is written as the literal null, so a real zero
            // and an unknown value stay apart.
            if (Fields::known(field, reading))
                json.number(field.name, field.number(reading));
            else
                json.raw(field.name, "null");
            break;
        case Fields::Type::Flag:
            // Any nonzero value is written as true.
            json.flag(field.name, field.number(reading) != 0);
            break;
        }
    }
    return json.str();
}

} // namespace trelvo
