#include <Trelvo/receiver/ReceiverRanges.h>
#include <TrelvoCli/output/DumpFile.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace trelvocli {

namespace {

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');)
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

bool wholeNumber(const std::string& text, long long& value)
{
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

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

// Why a text gave no more lines: a read error (a folder, a failing disk) sets badbit, the end
// of an empty text only failbit.
std::string readFailure(const std::istream& text, const std::string& name)
{
    return "cannot read " + name + ": " + (text.bad() ? std::strerror(errno) : "it is empty");
}

} // namespace

std::optional<ReceiverConfiguration> DumpFile::configuration(const std::string& path,
                                                             std::string& error)
{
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
    std::string line;
    if (!std::getline(text, line)) {
        error = readFailure(text, name);
        return std::nullopt;
    }
    const std::vector<std::string> header = splitFields(line);
    const char* const needed[] = {"unit", "scale", "offset", "pulseWidthTicks", "deadTimeTicks"};
    std::vector<std::size_t> columns;
    for (const char* column : needed) {
        const auto found = std::find(header.begin(), header.end(), column);
        if (found == header.end()) {
            error = name + " is no 'dump --csv' file: it has no column " + column;
            return std::nullopt;
        }
        columns.push_back(static_cast<std::size_t>(found - header.begin()));
    }
    // Units grouped by the values they hold, in the order of those values.
    std::map<std::vector<long long>, std::vector<std::string>> unitsByValues;
    for (std::size_t row = 2; std::getline(text, line); ++row) {
        const std::vector<std::string> fields = splitFields(line);
        std::vector<long long> values;
        for (std::size_t i = 1; i < columns.size(); ++i) {
            long long value = 0;
            if (columns[i] >= fields.size() || !wholeNumber(fields[columns[i]], value)) {
                error = name + " line " + std::to_string(row) + " holds no register values";
                return std::nullopt;
            }
            values.push_back(value);
        }
        unitsByValues[values].push_back(columns[0] < fields.size() ? fields[columns[0]] : "?");
    }
    if (text.bad()) {
        error = readFailure(text, name);
        return std::nullopt;
    }
    if (unitsByValues.empty()) {
        error = name + " holds no units";
        return std::nullopt;
    }
    if (unitsByValues.size() > 1) {
        error = "the units in " + name + " do not agree: ";
        std::string groups;
        for (const auto& [values, units] : unitsByValues) {
            std::string list;
            for (const std::string& unit : units)
                list += (list.empty() ? "" : ", ") + unit;
            groups += (groups.empty() ? "units " : "; units ") + list + " hold " +
                      std::to_string(values[0]) + "/" + std::to_string(values[1]) + "/" +
                      std::to_string(values[2]) + "/" + std::to_string(values[3]);
        }
        error += groups + " (inertia/threshold/pulse ticks/dead time ticks)";
        return std::nullopt;
    }
    // Every unit agrees: the one group's values are the file's.
    const std::vector<long long>& values = unitsByValues.begin()->first;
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
    if (!dead)
        return std::nullopt;
    return ReceiverConfiguration{*inertia, *threshold, *pulse, *dead};
}

} // namespace trelvocli
