#include <Trelvo/readings/CsvWriter.h>
#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/output/HistoryRow.h>
#include <charconv>

namespace trelvocli {

using trelvo::CsvWriter;

namespace {

using trelvo::ReadingFields;

// The longest number of a row as text: a long long takes twenty characters.
constexpr std::size_t numberRoom = 24;

// Hands the reading's fields in the header's order to time, text (station, port, and an
// unknown register of a link change as an empty field) and number.
template <typename Time, typename Text, typename Number>
void forEachField(const trelvo::UnitReading& reading, const Time& time, const Text& text,
                  const Number& number)
{
    for (const ReadingFields::Field& field : HistoryRow::fields()) {
        if (field.type == ReadingFields::Type::Time)
            time(reading.time);
        else if (field.type == ReadingFields::Type::Text)
            text(std::string_view(field.text(reading)));
        else if (ReadingFields::known(field, reading))
            number(field.number(reading));
        else
            text(std::string_view());
    }
}

} // namespace

const std::vector<ReadingFields::Field>& HistoryRow::fields()
{
    static const std::vector<ReadingFields::Field> kept = ReadingFields::where(ReadingFields::kept);
    return kept;
}

const std::vector<std::string>& HistoryRow::header()
{
    static const std::vector<std::string> names = ReadingFields::names(fields());
    return names;
}

const HistoryRow::Fields& HistoryRow::fill(const trelvo::UnitReading& reading)
{
    fields_.clear();
    numbers_.resize(fields().size());
    forEachField(
        reading,
        [&](trelvo::ReadingTime when) {
            time_.clear();
            trelvo::TimeStamp::appendIso8601(time_, when);
            fields_.push_back(time_);
        },
        [&](std::string_view text) { fields_.push_back(text); },
        [&](long long value) {
            auto& room = numbers_[fields_.size()];
            const char* end = std::to_chars(room.data(), room.data() + room.size(), value).ptr;
            fields_.emplace_back(room.data(), static_cast<std::size_t>(end - room.data()));
        });
    return fields_;
}

void HistoryRow::appendCsv(const trelvo::UnitReading& reading, std::string& text)
{
    // The numbers are written into a buffer of their own and join text in one append. A time
    // never needs quotes.
    // Room for well over the fields a report has.
    char numbers[64 * (numberRoom + 1)];
    char* end = numbers;
    const char* separator = "";
    forEachField(
        reading,
        [&](trelvo::ReadingTime when) {
            text.append(numbers, static_cast<std::size_t>(end - numbers));
            end = numbers;
            text += separator;
            trelvo::TimeStamp::appendIso8601(text, when);
            separator = ",";
        },
        [&](std::string_view field) {
            // Numbers wait in their buffer; a text field after them joins in order.
            text.append(numbers, static_cast<std::size_t>(end - numbers));
            end = numbers;
            text += separator;
            CsvWriter::appendField(text, field);
            separator = ",";
        },
        [&](long long value) {
            if (*separator != '\0')
                *end++ = ',';
            end = std::to_chars(end, numbers + sizeof numbers, value).ptr;
            separator = ",";
        });
    *end++ = '\n';
    text.append(numbers, static_cast<std::size_t>(end - numbers));
}

} // namespace trelvocli
