#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/ReceiverRanges.h>
#include <TrelvoCli/commands/HistoryCommand.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <iostream>
#include <tuple>

namespace trelvocli {

using trelvo::ReadingDatabase;
using trelvo::ReadingFilter;
using trelvo::TimeStamp;
using trelvo::UnitReading;

namespace {

// The configuration columns hold the registers' ticks, named so as dump names them.
const std::vector<std::string> header = {
    "time",          "station",   "port",    "unit",    "scale",   "offset",     "pulseWidthTicks",
    "deadTimeTicks", "sensor0",   "sensor1", "sensor2", "sensor3", "sensor0avg", "sensor1avg",
    "sensor2avg",    "sensor3avg"};

std::vector<std::string> fields(const UnitReading& reading)
{
    std::vector<std::string> row = {TimeStamp::iso8601(reading.time), reading.station, reading.port,
                                    std::to_string(reading.unit)};
    for (const auto* values : {&reading.configuration, &reading.sensors, &reading.averages})
        for (const int value : *values)
            row.push_back(std::to_string(value));
    return row;
}

// The filter the options ask for; empty, with the reason on stderr, for a bad option.
std::optional<ReadingFilter> filterOf(CommandLine& args)
{
    ReadingFilter filter;
    if (args.has("station"))
        filter.station = args.value("station");
    if (args.has("port"))
        filter.port = args.value("port");
    if (args.has("unit")) {
        const auto unit = args.integer("unit", ReceiverRanges::unitAddress.minimum,
                                       ReceiverRanges::unitAddress.maximum);
        if (!unit) {
            std::cerr << "trelvo-cli: " << args.error() << '\n';
            return std::nullopt;
        }
        filter.unit = static_cast<unsigned int>(*unit);
    }
    // A bound beyond the clock's range still has a plain answer: it bounds nothing, or it
    // leaves nothing to match, which is the empty range from an instant to itself.
    using Reach = TimeStamp::CalendarTime::Reach;
    bool matchesNothing = false;
    for (const auto& [option, bound, unbounded] :
         {std::tuple("since", &filter.since, Reach::BeforeClock),
          std::tuple("until", &filter.until, Reach::AfterClock)}) {
        if (!args.has(option))
            continue;
        const auto time = TimeStamp::parseCalendar(args.value(option));
        if (!time) {
            std::cerr << "trelvo-cli: --" << option
                      << " must be a UTC time from 0001-01-01 to 9999-12-31 such as 2026-12-17 "
                         "or 2026-12-17T08:30:00, not '"
                      << args.value(option) << "'\n";
            return std::nullopt;
        }
        if (time->reach == Reach::OnClock)
            *bound = time->when;
        else if (time->reach != unbounded)
            matchesNothing = true;
    }
    if (matchesNothing)
        filter.since = filter.until = std::chrono::system_clock::time_point();
    return filter;
}

} // namespace

ExitCode HistoryCommand::run(CommandLine& args)
{
    const auto filter = filterOf(args);
    if (!filter)
        return ExitCode::Usage;
    ReadingDatabase database;
    std::string error;
    std::optional<std::vector<UnitReading>> readings;
    if (!database.open(args.value("db"), false, error) ||
        !(readings = database.read(*filter, error))) {
        std::cerr << "trelvo-cli: " << error << '\n';
        return ExitCode::Failure;
    }
    CsvTarget csv;
    if (!csv.openRequested(args, header))
        return ExitCode::OutputUnwritable;
    if (csv.isOpen()) {
        for (const UnitReading& reading : *readings)
            if (!csv.writeRow(fields(reading))) {
                std::cerr << "trelvo-cli: " << csv.error() << '\n';
                return ExitCode::OutputUnwritable;
            }
        return ExitCode::Success;
    }
    TextTable table(header);
    for (const UnitReading& reading : *readings)
        table.addRow(fields(reading));
    std::cout << table.render();
    return ExitCode::Success;
}

} // namespace trelvocli
