/*
 * Reads every unit's configuration registers in the first pass after a line search and prints them
 * as a table, or writes them as CSV rows when --csv is given. The CSV target is opened before the
 * line, so output that cannot be written fails before the port is touched. Session handlers
 * collect receiver reports and silent units; whatever arrived is written even if the line later
 * failed. Silent units are listed on stderr, and after a full pass they make the exit code
 * Failure.
 */
#include <Trelvo/line/LineSession.h>
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/readings/Station.h>
#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <TrelvoCli/commands/DumpCommand.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <algorithm>
#include <cstring>
#include <iostream>

namespace trelvocli {

using trelvo::LineSession;
using trelvo::TimeStamp;
using trelvo::UnitReading;

namespace {

// What dump writes of each unit: when and where, and its configuration registers.
bool dumped(const trelvo::ReadingFields::Field& field)
{
    using Role = trelvo::ReadingFields::Role;
    return field.role == Role::Time || field.role == Role::Identity ||
           field.role == Role::Configuration;
}

const std::vector<trelvo::ReadingFields::Field>& dumpFields()
{
    // Built on the first call and kept; writeTable stores pointers into this vector, which stay
    // valid because it never changes.
    static const std::vector<trelvo::ReadingFields::Field> fields =
        trelvo::ReadingFields::where(dumped);
    return fields;
}

// Stops at the first row that fails; the caller reports csv.error().
bool writeCsv(CsvTarget& csv, const std::vector<UnitReading>& reports)
{
    for (const UnitReading& report : reports)
        if (!csv.writeRow(trelvo::ReadingFields::texts(dumpFields(), report, std::nullopt)))
            return false;
    return true;
}

// On the terminal a time register shows its ticks beside the microseconds, in one column.
void writeTable(std::ostream& out, const std::vector<UnitReading>& reports)
{
    using Field = trelvo::ReadingFields::Field;
    using Unit = trelvo::ReadingFields::Unit;
    // Each register shown, with its value in ticks when it is shown in microseconds.
    std::vector<std::pair<const Field*, const Field*>> shown;
    std::vector<std::string> header = {"unit"};
    for (const Field& field : dumpFields()) {
        // Only configuration registers get columns, since the unit number is the first column;
        // tick fields are found below as partners instead.
        if (field.role != trelvo::ReadingFields::Role::Configuration || field.unit == Unit::Ticks)
            continue;
        const auto ticks =
            std::find_if(dumpFields().begin(), dumpFields().end(), [&field](const Field& other) {
                // A partner is the ticks field with the same column string as the register shown
                // in microseconds.
                return other.unit == Unit::Ticks && std::strcmp(other.column, field.column) == 0;
            });
        shown.emplace_back(&field, ticks == dumpFields().end() ? nullptr : &*ticks);
        header.emplace_back(field.name);
    }
    TextTable table(header);
    for (const UnitReading& report : reports) {
        std::vector<std::string> row = {std::to_string(report.unit)};
        // Example: a register of 250 with a ticks partner of 10 gives "250 us (10 ticks)"; without
        // a partner only "250".
        for (const auto& [field, ticks] : shown)
            row.push_back(std::to_string(field->number(report)) +
                          (ticks ? " us (" + std::to_string(ticks->number(report)) + " ticks)"
                                 : std::string()));
        table.addRow(row);
    }
    out << table.render();
}

} // namespace

ExitCode DumpCommand::run(CommandLine& args)
{
    const std::optional<LinkOptions> link = LinkArguments::read(args);
    if (!link)
        return ExitCode::Usage;
    CsvTarget csv;
    // The header is the dump field names, so CSV columns follow dumpFields() in order.
    if (!csv.openRequested(CsvRequest::read(args), trelvo::ReadingFields::names(dumpFields())))
        return ExitCode::OutputUnwritable;
    LineSession session(*link);
    LineReport::follow(session, args);
    if (const ExitCode opened = LineReport::open(session, args.value("port"));
        opened != ExitCode::Success)
        return opened;
    LineSession::Outcome outcome = session.search();

    // The first pass after the search reads every unit's configuration registers; a unit
    // that stays silent is passed.
    std::vector<UnitReading> reports;
    std::vector<unsigned int> silent;
    const std::string station = trelvo::Station::defaultName();
    // Each report gets its own reading time, and the station is always the default name.
    session.onReceiver([&](unsigned int, const Receiver& receiver) {
        reports.push_back(UnitReading::fromReceiver(TimeStamp::readingNow(), station,
                                                    session.portName(), receiver));
    });
    session.onSilentUnit([&silent](unsigned int unit) { silent.push_back(unit); });
    // Waits for one full pass, and only when the search succeeded.
    if (outcome == LineSession::Outcome::Done)
        outcome = session.run([&] { return session.completedPasses() >= 1; });

    // What was read before a failure is still worth keeping.
    if (reports.empty() && outcome != LineSession::Outcome::Done)
        return LineReport::outcome(session, outcome);
    // With CSV open the table is not printed; a write failure returns before the silent units are
    // listed.
    if (csv.isOpen() && !writeCsv(csv, reports)) {
        std::cerr << "trelvo-cli: " << csv.error() << '\n';
        return ExitCode::OutputUnwritable;
    }
    if (!csv.isOpen())
        writeTable(std::cout, reports);
    for (const unsigned int unit : silent)
        std::cerr << "trelvo-cli: unit " << unit << " did not answer\n";
    // A full pass with silent units is a failure; otherwise the line's outcome decides, so a
    // stopped run with some reports prints them and still returns that outcome's code.
    if (outcome == LineSession::Outcome::Done && !silent.empty())
        return ExitCode::Failure;
    return LineReport::outcome(session, outcome);
}

} // namespace trelvocli
