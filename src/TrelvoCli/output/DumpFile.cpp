/*
 * Reads a 'dump --csv' file back into the one receiver configuration all of its units hold. A
 * CsvReader hands over the header first, which fixes the column of the unit and of each
 * configuration register that is not counted in microseconds, found under its current or former
 * name. Each later row gives that unit's register values, which a UnitTally groups by equal
 * values. Only when every unit lands in one group are the values range-checked in order: inertia,
 * threshold, pulse ticks, dead time ticks. Every failure returns nothing and leaves one message in
 * error.
 */
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/receiver/ReceiverRanges.h>
#include <TrelvoCli/output/CsvReader.h>
#include <TrelvoCli/output/DumpFile.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace trelvocli {

namespace {

// Units named in a message about units that disagree; the others are counted.
constexpr std::size_t unitsNamed = 10;

// Units grouped by the values they hold, in the order the values first come. No more than
// unitsNamed units are kept by name, however many the file holds; units of further values are
// only counted.
class UnitTally
{
public:
    // Groups compare whole vectors, so two units share a group only when all their values match. A
    // unit whose values match an existing group always raises that group's count, even after the
    // name limit is reached. Example: with ten units named, an eleventh matching group A makes A's
    // count exceed its names, which disagreement() shows as "and 1 more".
    void add(const std::vector<long long>& values, const std::string& unit)
    {
        auto group = std::find_if(groups_.begin(), groups_.end(),
                                  [&values](const Group& g) { return g.values == values; });
        if (group == groups_.end()) {
            // Once unitsNamed names are kept, values not seen before get no group of their own and
            // are only counted.
            if (named_ == unitsNamed) {
                ++unlisted_;
                return;
            }
            // Inserting at the end keeps groups in the order their values first came.
            group = groups_.insert(groups_.end(), Group{values, 0, {}});
        }
        ++group->count;
        if (named_ < unitsNamed) {
            group->named.push_back(unit);
            ++named_;
        }
    }
    bool empty() const { return groups_.empty(); }
    // A unit counted in unlisted_ held values unlike every group at the time it came, so any such
    // unit means disagreement even with one group.
    bool agree() const { return groups_.size() == 1 && unlisted_ == 0; }
    // Only valid once empty() is false, as front() on no groups is undefined.
    const std::vector<long long>& values() const { return groups_.front().values; }

    // "units 1, 2 hold 3/50/80/750; units 3 hold 3/50/81/750 (inertia/...)".
    std::string disagreement() const
    {
        std::string text;
        for (const Group& group : groups_) {
            std::string list;
            for (const std::string& unit : group.named)
                list += (list.empty() ? "" : ", ") + unit;
            if (group.count > group.named.size())
                list += " and " + std::to_string(group.count - group.named.size()) + " more";
            // Reads values[0] to [3], so each group must hold at least four numbers.
            text += (text.empty() ? "units " : "; units ") + list + " hold " +
                    std::to_string(group.values[0]) + "/" + std::to_string(group.values[1]) + "/" +
                    std::to_string(group.values[2]) + "/" + std::to_string(group.values[3]);
        }
        if (unlisted_ > 0)
            text += "; " + std::to_string(unlisted_) + " more units hold other values";
        return text + " (inertia/threshold/pulse ticks/dead time ticks)";
    }

private:
    struct Group
    {
        std::vector<long long> values;
        std::size_t count = 0;
        std::vector<std::string> named;
    };
    std::vector<Group> groups_;
    std::size_t named_ = 0;
    std::size_t unlisted_ = 0;
};

// Takes only plain digits, at most nine of them, so the value stays below one billion and stoll
// can neither overflow nor see a sign. "0050" gives 50; "-1", "3.0", " 3" and "" are refused.
bool wholeNumber(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

// On success the value is narrowed to the register's width, which the range check makes lossless;
// on failure error names the label, the value and the range with its unit suffix.
std::optional<unsigned short> checked(long long value, const char* label,
                                      const ReceiverRange& range, const char* unit,
                                      std::string& error)
{
    if (range.contains(value))
        return static_cast<unsigned short>(value);
    error = std::string(label) + " " + std::to_string(value) + " is outside " +
            std::to_string(range.minimum) + ".." + std::to_string(range.maximum) + unit;
    return std::nullopt;
}

} // namespace

std::optional<ReceiverConfiguration> DumpFile::configuration(const std::string& path,
                                                             std::string& error)
{
    // A failed open leaves errno set, which the message reports.
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    return configuration(file, path, error);
}

std::optional<ReceiverConfiguration>
DumpFile::configuration(std::istream& text, const std::string& name, std::string& error)
{
    CsvReader reader(text);
    // Why the reader stopped before the end of the text.
    const auto stopped = [&](CsvReader::Outcome outcome) {
        // A failed read reports errno; a too-long line reports the line the reader stopped on.
        error = outcome == CsvReader::Outcome::Failed
                    ? "cannot read " + name + ": " + std::strerror(errno)
                    : name + " line " + std::to_string(reader.lineNumber()) + " is longer than " +
                          std::to_string(CsvReader::longestLine) + " characters";
        return std::nullopt;
    };
    std::vector<std::string> header;
    CsvReader::Outcome outcome = reader.next(header);
    if (outcome == CsvReader::Outcome::TooLong || outcome == CsvReader::Outcome::Failed)
        return stopped(outcome);
    // A file holding only a line break reads as a header of one empty field followed by the end,
    // and counts as empty too.
    if (outcome == CsvReader::Outcome::End ||
        (header == std::vector<std::string>{""} && reader.atEnd())) {
        error = name + " is an empty file";
        return std::nullopt;
    }
    // The unit, then the four registers as the unit holds them, each under its name or the
    // one a dump of an earlier version gave it.
    std::vector<const trelvo::ReadingFields::Field*> needed;
    // The needed fields keep the order of ReadingFields::all(); the rows below read columns[0] as
    // the unit and the rest as register values in that order.
    for (const trelvo::ReadingFields::Field& field : trelvo::ReadingFields::all())
        if (std::strcmp(field.name, "unit") == 0 ||
            (field.role == trelvo::ReadingFields::Role::Configuration &&
             field.unit != trelvo::ReadingFields::Unit::Microseconds))
            needed.push_back(&field);
    std::vector<std::size_t> columns;
    for (const trelvo::ReadingFields::Field* field : needed) {
        auto found = std::find(header.begin(), header.end(), field->name);
        if (found == header.end() && field->formerName)
            found = std::find(header.begin(), header.end(), field->formerName);
        if (found == header.end()) {
            error = name + " is no 'dump --csv' file: it has no column " + field->name;
            return std::nullopt;
        }
        // The column index, so that rows may order their columns in any way the header does.
        columns.push_back(static_cast<std::size_t>(found - header.begin()));
    }
    UnitTally units;
    std::vector<std::string> fields;
    while ((outcome = reader.next(fields)) == CsvReader::Outcome::Row) {
        std::vector<long long> values;
        for (std::size_t i = 1; i < columns.size(); ++i) {
            long long value = 0;
            // A row too short to reach a register column, or with a cell that is not a whole
            // number, stops the whole read with its line number.
            if (columns[i] >= fields.size() || !wholeNumber(fields[columns[i]], value)) {
                error = name + " line " + std::to_string(reader.lineNumber()) +
                        " holds no register values";
                return std::nullopt;
            }
            values.push_back(value);
        }
        // A row missing its unit cell is still tallied, named "?".
        units.add(values, columns[0] < fields.size() ? fields[columns[0]] : "?");
    }
    // The row loop ends on End only when the text was read through; any other outcome is a read
    // failure or a too-long line.
    if (outcome != CsvReader::Outcome::End)
        return stopped(outcome);
    if (units.empty()) {
        error = name + " holds no units";
        return std::nullopt;
    }
    if (!units.agree()) {
        error = "the units in " + name + " do not agree: " + units.disagreement();
        return std::nullopt;
    }
    // Every unit agrees: the one group's values are the file's.
    const std::vector<long long>& values = units.values();
    // Each check runs only when the one before it passed, so error holds the message of the first
    // value out of range. Pulse and dead time are compared with their ranges converted to ticks,
    // since the dump holds ticks.
    const auto inertia = checked(values[0], "inertia", ReceiverRanges::inertia, "", error);
    const auto threshold =
        inertia ? checked(values[1], "threshold", ReceiverRanges::threshold, "", error)
                : std::nullopt;
    const auto pulse =
        threshold ? checked(values[2], "pulse ticks",
                            ReceiverRanges::inTicks(ReceiverRanges::pulseLength), " ticks", error)
                  : std::nullopt;
    const auto dead =
        pulse ? checked(values[3], "dead time ticks",
                        ReceiverRanges::inTicks(ReceiverRanges::deadTime), " ticks", error)
              : std::nullopt;
    // dead is set only when all four checks passed.
    if (!dead)
        return std::nullopt;
    return ReceiverConfiguration{*inertia, *threshold, *pulse, *dead};
}

} // namespace trelvocli
