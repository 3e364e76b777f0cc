#include <Trelvo/line/LineSession.h>
#include <Trelvo/readings/Station.h>
#include <TrelvoCli/commandline/ConfigurationArguments.h>
#include <TrelvoCli/commandline/LinkArguments.h>
#include <TrelvoCli/commands/ConfigureCommand.h>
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
#include <set>
#include <unistd.h>

namespace trelvocli {

using trelvo::LineSession;
using trelvo::Station;

namespace {

const char* const valueOptions[] = {"inertia",     "threshold", "pulse-length",
                                    "pulse-ticks", "dead-time", "dead-time-ticks"};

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
    if (const passwd* entry = ::getpwuid(::geteuid());
        entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "unknown";
}

} // namespace

ExitCode ConfigureCommand::run(CommandLine& args)
{
    const std::optional<ReceiverConfiguration> sent = requested(args);
    const std::optional<LinkOptions> link = LinkArguments::read(args);
    if (!sent || !link)
        return ExitCode::Usage;
    // The record's file is made before the line is used, so that a folder that refuses it or
    // a record already there costs no unit a write.
    kesto::KStagedFile report;
    std::string error;
    if (args.has("report") && !report.open(args.value("report"), args.has("force"), error)) {
        std::cerr << "trelvo-cli: " << error << '\n';
        return ExitCode::OutputUnwritable;
    }

    LineSession session(*link);
    LineReport::follow(session, args);
    ReceiverNetwork& network = session.network();
    network.inertia = sent->inertia;
    network.threshold = sent->threshold;
    network.setPulseLengthTicks(sent->pulseLengthTicks);
    network.setDeadTimeTicks(sent->deadTimeTicks);

    if (const ExitCode opened = LineReport::open(session, args.value("port"));
        opened != ExitCode::Success)
        return opened;
    LineSession::Outcome outcome = session.search();
    if (outcome != LineSession::Outcome::Done)
        return LineReport::outcome(session, outcome);
    const unsigned int units = session.unitCount();
    const std::string target = std::to_string(units) + (units == 1 ? " unit" : " units");
    if (args.has("dry-run")) {
        std::cout << "would send " << RegisterText::describe(*sent) << " to " << target
                  << "; nothing written\n";
        return ExitCode::Success;
    }

    // What the units hold before anything is written, for the commissioning record: one
    // pass, or until every unit has reported.
    std::map<unsigned int, Receiver> before;
    if (args.has("report")) {
        session.onReceiver(
            [&before](unsigned int unit, const Receiver& receiver) { before[unit] = receiver; });
        const unsigned int passesAtStart = session.completedPasses();
        outcome = session.run(
            [&] { return before.size() >= units || session.completedPasses() > passesAtStart; });
        if (outcome != LineSession::Outcome::Done)
            return LineReport::outcome(session, outcome);
    }

    // The download slots in at the next unit boundary and goes on past a unit that stays
    // silent; once the last unit is done with, the engine reads every unit's configuration
    // back, and those reports are the verification.
    unsigned int reached = 0;
    std::set<unsigned int> silentWhileWritten;
    std::set<unsigned int> silentWhileRead;
    std::optional<unsigned int> passesWhenWritten;
    std::map<unsigned int, Receiver> readBack;
    session.onSilentUnit([&](unsigned int unit) {
        if (network.isDownloading()) {
            silentWhileWritten.insert(unit);
            reached = unit;
        } else if (passesWhenWritten) {
            silentWhileRead.insert(unit);
        }
    });
    session.onResult([&](ReceiverNetwork::RequestResult result) {
        if (result == ReceiverNetwork::UnitDownloaded)
            ++reached;
        if (result == ReceiverNetwork::NetworkDownloaded) {
            reached = units;
            passesWhenWritten = session.completedPasses();
        }
    });
    session.onReceiver([&](unsigned int unit, const Receiver& receiver) {
        if (passesWhenWritten)
            readBack[unit] = receiver;
    });
    // Flushed, so that a script or log following the output sees the work begin.
    std::cout << "sending " << RegisterText::describe(*sent) << " to " << target << std::endl;
    // The read-back pass ends after the last unit, whether or not every unit answered.
    const auto readBackDone = [&] {
        return readBack.size() >= units ||
               (passesWhenWritten && session.completedPasses() > *passesWhenWritten);
    };
    outcome = network.beginDownload() ? session.run(readBackDone) : LineSession::Outcome::Stopped;

    CommissioningRecord record;
    record.time = std::chrono::system_clock::now();
    record.program = std::string("trelvo-cli ") + TRELVO_VERSION;
    record.station = args.valueOr("station", Station::defaultName());
    record.port = session.portName();
    // The device itself, also when the port name led to it through an alias.
    std::error_code unresolved;
    const std::filesystem::path device =
        std::filesystem::canonical(session.devicePath(), unresolved);
    record.device = unresolved ? session.devicePath() : device.string();
    record.operatorName = args.valueOr("operator", loginName());
    record.requested = *sent;
    for (unsigned int unit = 1; unit <= units; ++unit) {
        const bool silentWriting = silentWhileWritten.count(unit) > 0;
        record.units.push_back({unit, registersOf(before, unit), registersOf(readBack, unit),
                                unit <= reached && !silentWriting,
                                silentWriting || silentWhileRead.count(unit) > 0});
        const UnitVerdict verdict = record.verdict(record.units.back());
        std::cout << "unit " << unit << ": "
                  << (verdict.passed ? "pass" : "FAIL: " + verdict.reason) << '\n';
    }
    std::cout << record.summary() << '\n';
    const bool reported =
        !args.has("report") ||
        report.commit(CommissioningReport::forFile(record, args.value("report")), error);
    if (!reported)
        std::cerr << "trelvo-cli: " << error << '\n';
    if (outcome != LineSession::Outcome::Done)
        return LineReport::outcome(session, outcome);
    if (!reported)
        return ExitCode::OutputUnwritable;
    return record.allPassed() ? ExitCode::Success : ExitCode::Failure;
}

} // namespace trelvocli
