/*
 * Writes one receiver configuration to every unit on a line and checks it by reading the units
 * back. run() takes the values from the dump file named by --from or from the value options, opens
 * the optional record file, opens and searches the line, and with --report first reads what the
 * units held. ConfigureDownload then sends and reads back, and recordOf gathers each unit's before
 * and after registers and its written and silent flags into a CommissioningRecord. The record's
 * verdicts are printed and the record is committed to its file. --dry-run stops after the search
 * and writes nothing.
 */
#include <Trelvo/line/LineSession.h>
#include <Trelvo/readings/Station.h>
#include <TrelvoCli/commandline/ConfigurationArguments.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <TrelvoCli/commands/ConfigureCommand.h>
#include <TrelvoCli/commands/ConfigureDownload.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/output/CommissioningReport.h>
#include <TrelvoCli/output/DumpFile.h>
#include <TrelvoCli/output/RegisterText.h>
#include <TrelvoVersion.h>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <kesto/KStagedFile.h>
#include <map>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace trelvocli {

using trelvo::LineSession;
using trelvo::Station;

namespace {

// Options that give a register value by hand; --from supplies every value itself, so none of these
// may come with it.
const char* const valueOptions[] = {"inertia",     "threshold", "pulse-length",
                                    "pulse-ticks", "dead-time", "dead-time-ticks"};

// Empty, with the reason on stderr, when --from is mixed with a value option or no configuration
// can be had. The clash check runs before the dump file is read.
std::optional<ReceiverConfiguration> requested(CommandLine& args)
{
    std::string error;
    std::optional<ReceiverConfiguration> configuration;
    if (args.has("from")) {
        for (const char* name : valueOptions) {
            if (args.has(name)) {
                std::cerr << "trelvo-cli: --from takes the values from its file: leave out --"
                          << name << '\n';
                return std::nullopt;
            }
        }
        configuration = DumpFile::configuration(args.value("from"), error);
    } else {
        configuration = ConfigurationArguments::read(args, error);
    }
    if (!configuration)
        std::cerr << "trelvo-cli: " << error << '\n';
    return configuration;
}

// Empty for a unit with no entry in reports, such as one that stayed silent, so the record holds
// no registers for it.
std::optional<ConfigurationRegisters> registersOf(const std::map<unsigned int, Receiver>& reports,
                                                  unsigned int unit)
{
    const auto found = reports.find(unit);
    return found == reports.end() ? std::nullopt
                                  : std::optional(ReceiverConfiguration::heldBy(found->second));
}

// Who runs the program, for the record when --operator is not given.
std::string loginName()
{
    // The effective user's password entry comes first; $USER is the fallback, and an empty $USER
    // counts as unset.
    if (const passwd* entry = ::getpwuid(::geteuid());
        entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "unknown";
}

// The record's file is made before the line is used, so that a folder that refuses it or a
// record already there costs no unit a write.
bool openRecordFile(const CommandLine& args, kesto::KStagedFile& report)
{
    std::string error;
    if (!args.has("report") || report.open(args.value("report"), args.has("force"), error))
        return true;
    std::cerr << "trelvo-cli: " << error << '\n';
    return false;
}

// What the units hold before anything is written, for the commissioning record: one pass, or
// until every unit has reported.
LineSession::Outcome readBefore(LineSession& session, std::map<unsigned int, Receiver>& before)
{
    session.onReceiver(
        [&before](unsigned int unit, const Receiver& receiver) { before[unit] = receiver; });
    // Passes are counted from here, so a pass already finished during the search does not end this
    // read early.
    const unsigned int passesAtStart = session.completedPasses();
    return session.run([&] {
        // A silent unit simply stays out of before; one full pass ends the wait without it.
        return before.size() >= session.unitCount() || session.completedPasses() > passesAtStart;
    });
}

CommissioningRecord recordOf(const CommandLine& args, const LineSession& session,
                             const ReceiverConfiguration& sent,
                             const std::map<unsigned int, Receiver>& before,
                             const ConfigureDownload& download)
{
    CommissioningRecord record;
    record.time = std::chrono::system_clock::now();
    record.program = std::string("trelvo-cli ") + TRELVO_VERSION;
    record.station = args.valueOr("station", Station::defaultName());
    record.port = session.portName();
    // The device itself, also when the port name led to it through an alias.
    std::error_code unresolved;
    // canonical follows links such as a comN alias; if it fails, the path as the session gave it
    // is kept.
    const std::filesystem::path device =
        std::filesystem::canonical(session.devicePath(), unresolved);
    record.device = unresolved ? session.devicePath() : device.string();
    record.operatorName = args.valueOr("operator", loginName());
    record.requested = sent;
    // Units are numbered 1 to unitCount; a unit missing from either map gets an empty register set
    // on that side.
    for (unsigned int unit = 1; unit <= session.unitCount(); ++unit)
        record.units.push_back({unit, registersOf(before, unit),
                                registersOf(download.readBack(), unit), download.written(unit),
                                download.silent(unit)});
    return record;
}

void tellVerdicts(const CommissioningRecord& record)
{
    for (const UnitCommissioning& unit : record.units) {
        const UnitVerdict verdict = record.verdict(unit);
        std::cout << "unit " << unit.unit << ": "
                  << (verdict.passed ? "pass" : "FAIL: " + verdict.reason) << '\n';
    }
    std::cout << record.summary() << '\n';
}

// The values go into the session's network, which ConfigureDownload later sends.
void setToSend(ReceiverNetwork& network, const ReceiverConfiguration& sent)
{
    network.inertia = sent.inertia;
    network.threshold = sent.threshold;
    network.setPulseLengthTicks(sent.pulseLengthTicks);
    network.setDeadTimeTicks(sent.deadTimeTicks);
}

// The record is filed whatever became of the line; the line's fault comes first in the exit
// code, then the record's, then the verdicts.
ExitCode ended(const CommandLine& args, const CommissioningRecord& record,
               kesto::KStagedFile& report, const LineSession& session, LineSession::Outcome outcome)
{
    std::string error;
    // Without --report nothing is committed and the record is only printed.
    const bool reported =
        !args.has("report") ||
        report.commit(CommissioningReport::forFile(record, args.value("report")), error);
    if (!reported)
        std::cerr << "trelvo-cli: " << error << '\n';
    // Example: the line stopped and the commit failed; the line's exit code wins, while the commit
    // error is still on stderr.
    if (outcome != LineSession::Outcome::Done)
        return LineReport::outcome(session, outcome);
    if (!reported)
        return ExitCode::OutputUnwritable;
    return record.allPassed() ? ExitCode::Success : ExitCode::Failure;
}

std::string unitsText(unsigned int units)
{
    return std::to_string(units) + (units == 1 ? " unit" : " units");
}

} // namespace

// Both argument readers run before either result is checked, so both report their problems in one
// run.
ExitCode ConfigureCommand::run(CommandLine& args)
{
    const std::optional<ReceiverConfiguration> sent = requested(args);
    const std::optional<LinkOptions> link = LinkArguments::read(args);
    if (!sent || !link)
        return ExitCode::Usage;
    kesto::KStagedFile report;
    if (!openRecordFile(args, report))
        return ExitCode::OutputUnwritable;
    LineSession session(*link);
    LineReport::follow(session, args);
    setToSend(session.network(), *sent);
    if (const ExitCode opened = LineReport::open(session, args.value("port"));
        opened != ExitCode::Success)
        return opened;
    LineSession::Outcome outcome = session.search();
    std::map<unsigned int, Receiver> before;
    // A dry run still opens and searches the line to count its units, but returns before the
    // before-read and the download.
    if (outcome == LineSession::Outcome::Done && args.has("dry-run")) {
        std::cout << "would send " << RegisterText::describe(*sent) << " to "
                  << unitsText(session.unitCount()) << "; nothing written\n";
        return ExitCode::Success;
    }
    // Only the record needs the before state, so without --report no pass is spent on it.
    if (outcome == LineSession::Outcome::Done && args.has("report"))
        outcome = readBefore(session, before);
    // A failed search or before-read returns before anything is sent, and no record is committed.
    if (outcome != LineSession::Outcome::Done)
        return LineReport::outcome(session, outcome);
    // Flushed, so that a script or log following the output sees the work begin.
    std::cout << "sending " << RegisterText::describe(*sent) << " to "
              << unitsText(session.unitCount()) << std::endl;
    ConfigureDownload download(session);
    outcome = download.run();
    // The record is built even when the download stopped; units it never reached show as not
    // written.
    const CommissioningRecord record = recordOf(args, session, *sent, before, download);
    tellVerdicts(record);
    return ended(args, record, report, session, outcome);
}

} // namespace trelvocli
