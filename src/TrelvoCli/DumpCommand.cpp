/*
 * Reads each unit's configuration registers after a search and prints them, as CSV when --csv is
 * given or else as a text table on stdout. run opens the CSV target before the port and then
 * searches the line. It then runs the engine until one report per counted unit is in. Reports are
 * collected through the session's receiver callback and written only after the run ends.
 */
#include <TrelvoCli/CsvTarget.h>
#include <TrelvoCli/DumpCommand.h>
#include <TrelvoCli/RegisterText.h>
#include <TrelvoCli/Session.h>
#include <TrelvoCli/TextTable.h>
#include <TrelvoCli/TimeStamp.h>
#include <iostream>

namespace trelvocli {

namespace {

// One unit's registers as read, with the local time they arrived.
struct UnitReport
{
    std::string time;
    unsigned int unit;
    Receiver receiver;
};

void writeCsv(CsvWriter& csv, const std::vector<UnitReport>& reports)
{
    // Each timed register appears twice, once in microseconds and once as raw ticks.
    csv.writeRow({"time", "unit", "scale", "offset", "pulseWidth", "pulseWidthTicks", "deadTime",
                  "deadTimeTicks"});
    for (const UnitReport& report : reports) {
        const Receiver& r = report.receiver;
        csv.writeRow({report.time, std::to_string(report.unit), RegisterText::value(r.scale),
                      RegisterText::value(r.offset), RegisterText::microseconds(r.pulseWidth),
                      RegisterText::value(r.pulseWidth), RegisterText::microseconds(r.deadTime),
                      RegisterText::value(r.deadTime)});
    }
}

void writeTable(std::ostream& out, const std::vector<UnitReport>& reports)
{
    TextTable table({"unit", "scale", "offset", "pulseWidth", "deadTime"});
    for (const UnitReport& report : reports) {
        const Receiver& r = report.receiver;
        table.addRow({std::to_string(report.unit), RegisterText::value(r.scale),
                      RegisterText::value(r.offset),
                      RegisterText::microseconds(r.pulseWidth) + " us (" +
                          RegisterText::value(r.pulseWidth) + " ticks)",
                      RegisterText::microseconds(r.deadTime) + " us (" +
                          RegisterText::value(r.deadTime) + " ticks)"});
    }
    out << table.render();
}

} // namespace

ExitCode DumpCommand::run(CommandLine& line)
{
    CsvTarget csv;
    if (!csv.openRequested(line))
        return ExitCode::OutputUnwritable;
    Session session(line.has("verbose"));
    if (const ExitCode opened = session.open(line.value("port")); opened != ExitCode::Success)
        return opened;
    Session::Outcome outcome = session.search();

    // The first pass after the search reads every unit's configuration registers.
    std::vector<UnitReport> reports;
    session.onReceiver([&reports](unsigned int unit, const Receiver& receiver) {
        reports.push_back({TimeStamp::now(), unit, receiver});
    });
    if (outcome == Session::Outcome::Done)
        outcome = session.run([&] { return reports.size() >= session.unitCount(); });

    // What was read before a failure is still worth keeping.
    if (reports.empty() && outcome != Session::Outcome::Done)
        return session.report(outcome);
    if (csv.isOpen())
        writeCsv(csv.writer(), reports);
    else
        writeTable(std::cout, reports);
    // Checked after writing, since a failed write such as to a closed pipe only shows in the
    // stream state.
    if (csv.isOpen() && !csv.good()) {
        std::cerr << "trelvo-cli: cannot write " << line.value("csv") << '\n';
        return ExitCode::OutputUnwritable;
    }
    // Even when data was written, the exit code follows the session outcome, so a partial run
    // still reports its failure.
    return session.report(outcome);
}

} // namespace trelvocli
