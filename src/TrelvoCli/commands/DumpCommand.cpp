#include <Trelvo/line/LineSession.h>
#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <TrelvoCli/commands/DumpCommand.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/output/RegisterText.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <iostream>

namespace trelvocli {

using trelvo::LineSession;
using trelvo::TimeStamp;

namespace {

struct UnitReport
{
    std::string time;
    unsigned int unit;
    Receiver receiver;
};

const std::vector<std::string> csvHeader = {"time",     "unit",         "scale",
                                            "offset",   "pulseWidth",   "pulseWidthTicks",
                                            "deadTime", "deadTimeTicks"};

bool writeCsv(CsvTarget& csv, const std::vector<UnitReport>& reports)
{
    for (const UnitReport& report : reports) {
        const Receiver& r = report.receiver;
        if (!csv.writeRow({report.time, std::to_string(report.unit), RegisterText::value(r.scale),
                           RegisterText::value(r.offset), RegisterText::microseconds(r.pulseWidth),
                           RegisterText::value(r.pulseWidth),
                           RegisterText::microseconds(r.deadTime),
                           RegisterText::value(r.deadTime)}))
            return false;
    }
    return true;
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

ExitCode DumpCommand::run(CommandLine& args)
{
    const std::optional<LinkOptions> link = LinkArguments::read(args);
    if (!link)
        return ExitCode::Usage;
    CsvTarget csv;
    if (!csv.openRequested(CsvRequest::read(args), csvHeader))
        return ExitCode::OutputUnwritable;
    LineSession session(*link);
    LineReport::follow(session, args);
    if (const ExitCode opened = LineReport::open(session, args.value("port"));
        opened != ExitCode::Success)
        return opened;
    LineSession::Outcome outcome = session.search();

    // The first pass after the search reads every unit's configuration registers; a unit
    // that stays silent is passed.
    std::vector<UnitReport> reports;
    std::vector<unsigned int> silent;
    session.onReceiver([&reports](unsigned int unit, const Receiver& receiver) {
        reports.push_back({TimeStamp::now(), unit, receiver});
    });
    session.onSilentUnit([&silent](unsigned int unit) { silent.push_back(unit); });
    if (outcome == LineSession::Outcome::Done)
        outcome = session.run([&] { return session.completedPasses() >= 1; });

    // What was read before a failure is still worth keeping.
    if (reports.empty() && outcome != LineSession::Outcome::Done)
        return LineReport::outcome(session, outcome);
    if (csv.isOpen() && !writeCsv(csv, reports)) {
        std::cerr << "trelvo-cli: " << csv.error() << '\n';
        return ExitCode::OutputUnwritable;
    }
    if (!csv.isOpen())
        writeTable(std::cout, reports);
    for (const unsigned int unit : silent)
        std::cerr << "trelvo-cli: unit " << unit << " did not answer\n";
    if (outcome == LineSession::Outcome::Done && !silent.empty())
        return ExitCode::Failure;
    return LineReport::outcome(session, outcome);
}

} // namespace trelvocli
