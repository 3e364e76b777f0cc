#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/output/CsvWriter.h>
#include <TrelvoCli/output/HistoryRow.h>
#include <charconv>

namespace trelvocli {

namespace {

// The longest number of a row as text: an int or unsigned int takes eleven characters.
constexpr std::size_t numberRoom = 12;

// Hands the reading's fields in the header's order to time, text (station, port) and number
// (the unit and the twelve registers); the registers of a link change, which has none, go to
// text as empty fields.
template <typename Time, typename Text, typename Number>
void forEachField(const trelvo::UnitReading& reading, const Time& time, const Text& text,
                  const Number& number)
{
    time(reading.time);
    text(reading.station);
    text(reading.port);
    number(reading.unit);
    for (const auto* values : {&reading.configuration, &reading.sensors, &reading.averages})
        for (const int value : *values) {
            if (reading.hasRegisters)
                number(value);
            else
                text(std::string_view());
        }
}

} // namespace

const std::vector<std::string>& HistoryRow::header()
{
    // The configuration columns hold the registers' ticks, named so as dump names them.
    static const std::vector<std::string> names = {
        "time",      "station",         "port",          "unit",       "scale",
        "offset",    "pulseWidthTicks", "deadTimeTicks", "sensor0",    "sensor1",
        "sensor2",   "sensor3",         "sensor0avg",    "sensor1avg", "sensor2avg",
        "sensor3avg"};
    return names;
}

const HistoryRow::Fields& HistoryRow::fill(const trelvo::UnitReading& reading)
{
    std::size_t field = 0;
    forEachField(
        reading,
        [&](trelvo::ReadingTime when) {
            time_.clear();
            trelvo::TimeStamp::appendIso8601(time_, when);
            fields_[field++] = time_;
        },
        [&](std::string_view text) { fields_[field++] = text; },
        [&](long long value) {
            auto& room = numbers_[field - 3];
            const char* end = std::to_chars(room.data(), room.data() + room.size(), value).ptr;
            fields_[field++] =
                std::string_view(room.data(), static_cast<std::size_t>(end - room.data()));
        });
    return fields_;
}

void HistoryRow::appendCsv(const trelvo::UnitReading& reading, std::string& text)
{
    // The numbers are written into a buffer of their own and join text in one append. A time
    // never needs quotes.
    char numbers[columns * (numberRoom + 1)];
    char* end = numbers;
    forEachField(
        reading,
        [&text](trelvo::ReadingTime when) { trelvo::TimeStamp::appendIso8601(text, when); },
        [&](std::string_view field) {
            // Numbers wait in their buffer; a text field after them joins in order.
            text.append(numbers, static_cast<std::size_t>(end - numbers));
            end = numbers;
            text += ',';
            CsvWriter::appendField(text, field);
        },
        [&](long long value) {
            *end++ = ',';
            end = std::to_chars(end, numbers + sizeof numbers, value).ptr;
        });
    *end++ = '\n';
    text.append(numbers, static_cast<std::size_t>(end - numbers));
}

} // namespace trelvocli
