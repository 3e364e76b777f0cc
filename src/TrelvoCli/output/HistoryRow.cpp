#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/output/HistoryRow.h>
#include <charconv>

namespace trelvocli {

const std::vector<std::string>& HistoryRow::header()
{
    static const std::vector<std::string> names = {
        "time",       "station",    "port",       "unit",      "scale",   "offset",
        "pulseWidth", "deadTime",   "sensor0",    "sensor1",   "sensor2", "sensor3",
        "sensor0avg", "sensor1avg", "sensor2avg", "sensor3avg"};
    return names;
}

const HistoryRow::Fields& HistoryRow::fill(const trelvo::UnitReading& reading)
{
    time_.clear();
    trelvo::TimeStamp::appendIso8601(time_, reading.time);
    fields_[0] = time_;
    fields_[1] = reading.station;
    fields_[2] = reading.port;
    std::size_t field = 3;
    const auto number = [this, &field](long long value) {
        auto& room = numbers_[field - 3];
        const char* end = std::to_chars(room.data(), room.data() + room.size(), value).ptr;
        fields_[field++] =
            std::string_view(room.data(), static_cast<std::size_t>(end - room.data()));
    };
    number(reading.unit);
    for (const auto* values : {&reading.configuration, &reading.sensors, &reading.averages})
        for (const int value : *values)
            number(value);
    return fields_;
}

} // namespace trelvocli
