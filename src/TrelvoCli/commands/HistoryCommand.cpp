#include <Trelvo/readings/ReadingDatabase.h>
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/ReceiverRanges.h>
#include <TrelvoCli/commands/HistoryCommand.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/output/HistoryRow.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <iostream>
#include <utility>

namespace trelvocli {

using trelvo::ReadingDatabase;
using trelvo::ReadingFilter;
using trelvo::TimeStamp;
using trelvo::UnitReading;

namespace {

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
    for (const auto& [option, bound] :
         {std::pair("since", &filter.since), std::pair("until", &filter.until)}) {
        if (!args.has(option))
            continue;
        *bound = TimeStamp::parse(args.value(option));
        if (!*bound) {
            std::cerr << "trelvo-cli: --" << option
                      << " must be a UTC time from 0001-01-01 to 9999-12-31 such as 2026-12-17 "
                         "or 2026-12-17T08:30:00, not '"
                      << args.value(option) << "'\n";
            return std::nullopt;
        }
    }
    return filter;
}

// Each row goes out as it is fetched, so memory stays flat however many readings match. The
// target is opened with the first row, or after a read that matched none, so that a read
// failing at its start leaves it untouched.
ExitCode writeCsv(CommandLine& args, ReadingDatabase& database, const ReadingFilter& filter)
{
    CsvTarget csv;
    std::optional<bool> opened;
    const auto open = [&] {
        if (!opened)
            opened = csv.openRequested(CsvRequest::read(args), HistoryRow::header());
        return *opened;
    };
    std::string line;
    std::string error;
    const bool read = database.read(
        filter,
        [&](const UnitReading& reading) {
            line.clear();
            HistoryRow::appendCsv(reading, line);
            return open() && csv.addRows(line);
        },
        error);
    if (!read) {
        std::cerr << "trelvo-cli: " << error << '\n';
        return ExitCode::Failure;
    }
    if (!open())
        return ExitCode::OutputUnwritable;
    if (!csv.flush()) {
        std::cerr << "trelvo-cli: " << csv.error() << '\n';
        return ExitCode::OutputUnwritable;
    }
    return ExitCode::Success;
}

// The table sizes each column to its widest field, so it is printed once every row is in: its
// memory grows with the rows, which --csv avoids.
ExitCode printTable(ReadingDatabase& database, const ReadingFilter& filter)
{
    TextTable table(HistoryRow::header());
    HistoryRow row;
    std::string error;
    const bool read = database.read(
        filter,
        [&](const UnitReading& reading) {
            const HistoryRow::Fields& fields = row.fill(reading);
            table.addRow({fields.begin(), fields.end()});
            return true;
        },
        error);
    if (!read) {
        std::cerr << "trelvo-cli: " << error << '\n';
        return ExitCode::Failure;
    }
    std::cout << table.render();
    return ExitCode::Success;
}

} // namespace

ExitCode HistoryCommand::run(CommandLine& args)
{
    const auto filter = filterOf(args);
    if (!filter)
        return ExitCode::Usage;
    ReadingDatabase database;
    std::string error;
    if (!database.open(args.value("db"), false, error)) {
        std::cerr << "trelvo-cli: " << error << '\n';
        return ExitCode::Failure;
    }
    return args.has("csv") ? writeCsv(args, database, *filter) : printTable(database, *filter);
}

} // namespace trelvocli
