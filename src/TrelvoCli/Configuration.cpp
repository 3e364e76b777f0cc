/*
 * Turns the configure command's options, or a dump --csv file, into the four register values and
 * checks each against the window program's ranges. Times given in microseconds are rounded to 6.46
 * us ticks through nearestTicks, and tick ranges come from the microsecond ranges the same way. A
 * dump file is read header first and its rows are grouped by the four values they hold. Only a
 * file whose units all agree yields a Configuration. Every failure returns nothing and leaves a
 * one-line reason in error.
 */
#include <TrelvoCli/Configuration.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace trelvocli {

namespace {

// The length of one tick in microseconds; nearestTicks divides by it and exactMicroseconds
// multiplies by it.
constexpr double microsecondsPerTick = 6.46;

// The window program's ranges.
struct Range
{
    const char* option;
    long long minimum;
    long long maximum;
};
constexpr Range inertiaRange = {"inertia", 1, 10};
constexpr Range thresholdRange = {"threshold", 2, 255};
constexpr Range pulseLengthRange = {"pulse-length", 7, 5000};
constexpr Range deadTimeRange = {"dead-time", 7, 10000};

// The tick range that stands for a range in microseconds.
Range tickRange(const char* option, const Range& microseconds)
{
    // Both ends are rounded, so pulse-length 7..5000 us becomes 1..774 ticks (7 / 6.46 rounds to
    // 1, 5000 / 6.46 = 773.99 rounds to 774), and dead-time 7..10000 us becomes 1..1548.
    return {option, Configuration::nearestTicks(microseconds.minimum),
            Configuration::nearestTicks(microseconds.maximum)};
}

std::string rangeText(const Range& range, const char* unit)
{
    return std::to_string(range.minimum) + ".." + std::to_string(range.maximum) + unit;
}

std::optional<unsigned short> checked(long long value, const Range& range, const char* unit,
                                      std::string& error)
{
    // Both ends are included; on failure the reason reads like "threshold 300 is outside 2..255",
    // with the unit text after the range.
    if (value >= range.minimum && value <= range.maximum)
        return static_cast<unsigned short>(value);
    error = std::string(range.option) + " " + std::to_string(value) + " is outside " +
            rangeText(range, unit);
    return std::nullopt;
}

std::optional<unsigned short> option(CommandLine& args, const Range& range, std::string& error)
{
    if (!args.has(range.option)) {
        error = "configure needs --" + std::string(range.option);
        return std::nullopt;
    }
    // CommandLine::integer is handed the bounds, and when it yields nothing its own error text
    // becomes the reason.
    const auto value = args.integer(range.option, range.minimum, range.maximum);
    if (!value) {
        error = args.error();
        return std::nullopt;
    }
    return static_cast<unsigned short>(*value);
}

// A time given either in microseconds or in ticks, never both.
std::optional<unsigned short> timeOption(CommandLine& args, const Range& microseconds,
                                         const char* ticksOption, std::string& error)
{
    const bool inTicks = args.has(ticksOption);
    if (inTicks && args.has(microseconds.option)) {
        error = "give either --" + std::string(microseconds.option) + " or --" + ticksOption +
                ", not both";
        return std::nullopt;
    }
    if (inTicks)
        return option(args, tickRange(ticksOption, microseconds), error);
    // Microseconds are range-checked first and only then rounded, so --pulse-length 516 passes
    // 7..5000 and is sent as 80 ticks.
    const auto value = option(args, microseconds, error);
    if (!value)
        return std::nullopt;
    return Configuration::nearestTicks(*value);
}

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    // std::getline drops a final empty field, so "7,3," gives 7 and 3 and the check below adds the
    // empty third; an empty line gives no fields at all.
    for (std::string field; std::getline(stream, field, ',');)
        fields.push_back(field);
    if (!line.empty() && line.back() == ',')
        fields.emplace_back();
    return fields;
}

bool wholeNumber(const std::string& text, long long& value)
{
    // Only unsigned digits, at most nine of them, so std::stoll cannot overflow, and signs, spaces
    // or decimals are refused.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return true;
}

} // namespace

unsigned short Configuration::nearestTicks(long long microseconds)
{
    // Rounds to the nearest tick, e.g. 516 / 6.46 = 79.88 gives 80; no range check happens here.
    return static_cast<unsigned short>(
        std::lround(static_cast<double>(microseconds) / microsecondsPerTick));
}

std::string Configuration::exactMicroseconds(unsigned short ticks)
{
    char text[32];
    // Two decimals, then trailing zeros and a bare point are cut: 80 ticks gives "516.80" and then
    // "516.8", 100 ticks gives "646.00" and then "646", and 0 gives "0"; the point that "%.2f"
    // always prints keeps the trim from emptying the text.
    std::snprintf(text, sizeof text, "%.2f", ticks * microsecondsPerTick);
    std::string exact = text;
    exact.erase(exact.find_last_not_of('0') + 1);
    if (exact.back() == '.')
        exact.pop_back();
    return exact;
}

std::string Configuration::describe() const
{
    return "inertia " + std::to_string(inertia) + ", threshold " + std::to_string(threshold) +
           ", pulse length " + std::to_string(pulseLengthTicks) + " ticks (" +
           exactMicroseconds(pulseLengthTicks) + " us), dead time " +
           std::to_string(deadTimeTicks) + " ticks (" + exactMicroseconds(deadTimeTicks) + " us)";
}

std::optional<Configuration> Configuration::fromArguments(CommandLine& args, std::string& error)
{
    // The values are taken in this order, and the first one missing or out of range ends the call,
    // so error names only that one.
    const auto inertia = option(args, inertiaRange, error);
    if (!inertia)
        return std::nullopt;
    const auto threshold = option(args, thresholdRange, error);
    if (!threshold)
        return std::nullopt;
    const auto pulse = timeOption(args, pulseLengthRange, "pulse-ticks", error);
    if (!pulse)
        return std::nullopt;
    const auto dead = timeOption(args, deadTimeRange, "dead-time-ticks", error);
    if (!dead)
        return std::nullopt;
    return Configuration{*inertia, *threshold, *pulse, *dead};
}

std::optional<Configuration> Configuration::fromDumpFile(const std::string& path,
                                                         std::string& error)
{
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        error = "cannot read " + path + ": " + (file ? "it is empty" : std::strerror(errno));
        return std::nullopt;
    }
    const std::vector<std::string> header = splitFields(line);
    const char* const needed[] = {"unit", "scale", "offset", "pulseWidthTicks", "deadTimeTicks"};
    std::vector<std::size_t> columns;
    // Columns are found by name, so their order and any extra columns do not matter; columns[0] is
    // the unit name and the other four are the register values.
    for (const char* name : needed) {
        const auto found = std::find(header.begin(), header.end(), name);
        if (found == header.end()) {
            error = path + " is no 'dump --csv' file: it has no column " + name;
            return std::nullopt;
        }
        columns.push_back(static_cast<std::size_t>(found - header.begin()));
    }
    // Units grouped by the values they hold, in the order of those values.
    std::map<std::vector<long long>, std::vector<std::string>> unitsByValues;
    for (std::size_t row = 2; std::getline(file, line); ++row) {
        const std::vector<std::string> fields = splitFields(line);
        std::vector<long long> values;
        for (std::size_t i = 1; i < columns.size(); ++i) {
            long long value = 0;
            // A short row, a blank line or a field that is not a plain whole number refuses the
            // whole file rather than skipping the unit.
            if (columns[i] >= fields.size() || !wholeNumber(fields[columns[i]], value)) {
                error = path + " line " + std::to_string(row) + " holds no register values";
                return std::nullopt;
            }
            values.push_back(value);
        }
        // The key is scale, offset, pulseWidthTicks and deadTimeTicks in that order; a row with no
        // unit field is listed as "?".
        unitsByValues[values].push_back(columns[0] < fields.size() ? fields[columns[0]] : "?");
    }
    if (unitsByValues.empty()) {
        error = path + " holds no units";
        return std::nullopt;
    }
    // More than one key means the units differ; each group is listed with its units, e.g. "units
    // 1, 2 hold 3/50/80/155; units 3 hold 3/40/80/155", in the map's ascending key order.
    if (unitsByValues.size() > 1) {
        error = "the units in " + path + " do not agree: ";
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
    const std::vector<long long>& firstValues = unitsByValues.begin()->first;
    // Each check runs only when the one before passed, so error keeps the reason for the first
    // value out of range; the times are checked as ticks against the rounded ranges.
    const std::optional<unsigned short> inertia = checked(firstValues[0], inertiaRange, "", error);
    const std::optional<unsigned short> threshold =
        inertia ? checked(firstValues[1], thresholdRange, "", error) : std::nullopt;
    const std::optional<unsigned short> pulse =
        threshold
            ? checked(firstValues[2], tickRange("pulse ticks", pulseLengthRange), " ticks", error)
            : std::nullopt;
    const std::optional<unsigned short> dead =
        pulse
            ? checked(firstValues[3], tickRange("dead time ticks", deadTimeRange), " ticks", error)
            : std::nullopt;
    if (!dead)
        return std::nullopt;
    return Configuration{*inertia, *threshold, *pulse, *dead};
}

} // namespace trelvocli
