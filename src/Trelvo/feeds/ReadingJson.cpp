#include <Trelvo/feeds/JsonObject.h>
#include <Trelvo/feeds/ReadingJson.h>
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <map>

namespace trelvo {

std::string ReadingJson::of(const UnitReading& reading)
{
    const auto& [scale, offset, pulseWidth, deadTime] = reading.configuration;
    // Configuration as the CSV shows it: registers unsigned, times in microseconds.
    const std::map<std::string, long long> numbers = {
        {"unit", reading.unit},
        {"sensor0", reading.sensors[0]},
        {"sensor1", reading.sensors[1]},
        {"sensor2", reading.sensors[2]},
        {"sensor3", reading.sensors[3]},
        {"sensor0avg", reading.averages[0]},
        {"sensor1avg", reading.averages[1]},
        {"sensor2avg", reading.averages[2]},
        {"sensor3avg", reading.averages[3]},
        {"scale", registerBits(scale)},
        {"offset", registerBits(offset)},
        {"pulseWidth", registerTicksToMicroseconds(pulseWidth)},
        {"deadTime", registerTicksToMicroseconds(deadTime)},
        {"answers", reading.link.answers},
        {"retries", reading.link.retries},
        {"timeOuts", reading.link.timeOuts}};
    // A report is the moment its unit was last seen.
    const std::string time = TimeStamp::iso8601(reading.time);
    JsonObject json;
    for (const ReadingFields::Field& field : ReadingFields::all()) {
        switch (field.kind) {
        case ReadingFields::Kind::Time:
            json.text(field.name, time);
            break;
        case ReadingFields::Kind::Number:
            json.number(field.name, numbers.at(field.name));
            break;
        case ReadingFields::Kind::Flag:
            json.flag(field.name, reading.link.online);
            break;
        }
    }
    return json.text("station", reading.station).text("port", reading.port).str();
}

} // namespace trelvo
