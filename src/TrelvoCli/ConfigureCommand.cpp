/*
 * Runs the configure command: it reads the wanted register values from options or a dump file,
 * opens the link, searches for units and downloads the values through the session's engine. With
 * --dry-run it stops after the search, and with --report it first records what each unit holds.
 * Callbacks on the session fill maps as units report, and each run loop stops on a predicate over
 * those maps and the session's completed passes. Each unit then gets a pass or FAIL line, and the
 * exit code weighs the session outcome first, then the report file, then the comparison.
 */
#include <TrelvoCli/CommissioningReport.h>
#include <TrelvoCli/Configuration.h>
#include <TrelvoCli/ConfigureCommand.h>
#include <TrelvoCli/RegisterText.h>
#include <TrelvoCli/Session.h>
#include <TrelvoCli/Station.h>
#include <iostream>
#include <map>
#include <optional>

namespace trelvocli {

namespace {

// The options that give values directly; any of them beside --from is refused.
const char* const valueOptions[] = {"inertia",     "threshold", "pulse-length",
                                    "pulse-ticks", "dead-time", "dead-time-ticks"};

// The differences between what a unit read back and what was sent; empty when it matches.
std::string mismatches(const Receiver& unit, const Configuration& sent)
{
    std::string text;
    // Each field is compared in ticks through RegisterText::ticks; a mismatch adds text such as
    // "threshold 40 (sent 50)" or "pulse length 79 ticks (sent 80)", separated by commas.
    auto compare = [&text](const char* name, int field, unsigned short expected, bool isTime) {
        if (RegisterText::ticks(field) == expected)
            return;
        const auto shown = [isTime](unsigned short ticks) {
            return isTime ? std::to_string(ticks) + " ticks" : std::to_string(ticks);
        };
        text += std::string(text.empty() ? "" : ", ") + name + " " +
                shown(RegisterText::ticks(field)) + " (sent " + shown(expected) + ")";
    };
    // The unit's scale register carries inertia and its offset register carries threshold, the
    // same pairing fromDumpFile reads from a dump's columns.
    compare("inertia", unit.scale, sent.inertia, false);
    compare("threshold", unit.offset, sent.threshold, false);
    compare("pulse length", unit.pulseWidth, sent.pulseLengthTicks, true);
    compare("dead time", unit.deadTime, sent.deadTimeTicks, true);
    return text;
}

std::optional<Configuration> requested(CommandLine& args)
{
    std::string error;
    std::optional<Configuration> configuration;
    // The value options are checked before the file is read, so a mixed command is refused without
    // opening the file.
    if (args.has("from")) {
        for (const char* name : valueOptions) {
            if (args.has(name)) {
                std::cerr << "trelvo-cli: --from takes the values from its file: leave out --"
                          << name << '\n';
                return std::nullopt;
            }
        }
        configuration = Configuration::fromDumpFile(args.value("from"), error);
    } else {
        configuration = Configuration::fromArguments(args, error);
    }
    if (!configuration)
        std::cerr << "trelvo-cli: " << error << '\n';
    return configuration;
}

ConfigurationRegisters registers(const Receiver& unit)
{
    return {RegisterText::ticks(unit.scale), RegisterText::ticks(unit.offset),
            RegisterText::ticks(unit.pulseWidth), RegisterText::ticks(unit.deadTime)};
}

std::optional<ConfigurationRegisters> registersOf(const std::map<unsigned int, Receiver>& reports,
                                                  unsigned int unit)
{
    const auto found = reports.find(unit);
    // A unit that never reported gives nothing, leaving that side of its record empty.
    return found == reports.end() ? std::nullopt : std::optional(registers(found->second));
}

// The commissioning record of --report: what each unit held before and read back after.
bool writeReport(const std::string& path, const Session& session, const Configuration& sent,
                 const std::map<unsigned int, Receiver>& before,
                 const std::map<unsigned int, Receiver>& after, const std::string& station)
{
    CommissioningRecord record;
    record.time = std::chrono::system_clock::now();
    record.station = station;
    record.port = session.portName();
    record.requested = {sent.inertia, sent.threshold, sent.pulseLengthTicks, sent.deadTimeTicks};
    // Every unit from 1 to the session's count gets an entry, including units missing from either
    // map.
    for (unsigned int unit = 1; unit <= session.unitCount(); ++unit)
        record.units.push_back({unit, registersOf(before, unit), registersOf(after, unit)});
    std::string error;
    if (CommissioningReport::write(record, path, error))
        return true;
    std::cerr << "trelvo-cli: " << error << '\n';
    return false;
}

} // namespace

ExitCode ConfigureCommand::run(CommandLine& args)
{
    const std::optional<Configuration> sent = requested(args);
    const std::optional<LinkOptions> link = Session::linkOptions(args);
    if (!sent || !link)
        return ExitCode::Usage;

    Session session(args.has("verbose"), *link);
    ReceiverNetwork& network = session.network();
    network.inertia = sent->inertia;
    network.threshold = sent->threshold;
    network.setPulseLengthTicks(sent->pulseLengthTicks);
    network.setDeadTimeTicks(sent->deadTimeTicks);

    if (const ExitCode opened = session.open(args.value("port")); opened != ExitCode::Success)
        return opened;
    Session::Outcome outcome = session.search();
    if (outcome != Session::Outcome::Done)
        return session.report(outcome);
    const unsigned int units = session.unitCount();
    const std::string target = std::to_string(units) + (units == 1 ? " unit" : " units");
    // A dry run still opens the port and searches, so it can say how many units would receive the
    // values.
    if (args.has("dry-run")) {
        std::cout << "would send " << sent->describe() << " to " << target << "; nothing written\n";
        return ExitCode::Success;
    }

    // What the units hold before anything is written, for the commissioning record: one
    // pass, or until every unit has reported.
    std::map<unsigned int, Receiver> before;
    if (args.has("report")) {
        session.onReceiver(
            [&before](unsigned int unit, const Receiver& receiver) { before[unit] = receiver; });
        const unsigned int passesAtStart = session.completedPasses();
        // Stops when every unit has been seen or a whole pass has finished since this point, so a
        // silent unit cannot hold the run.
        outcome = session.run(
            [&] { return before.size() >= units || session.completedPasses() > passesAtStart; });
        if (outcome != Session::Outcome::Done)
            return session.report(outcome);
    }

    // The download slots in at the next unit boundary; once the last unit is written the
    // engine reads every unit's configuration back, and those reports are the verification.
    unsigned int written = 0;
    std::optional<unsigned int> passesWhenWritten;
    std::map<unsigned int, Receiver> readBack;
    // written counts confirmed downloads; the pass count taken at NetworkDownloaded marks where
    // the read-back begins.
    session.onResult([&](ReceiverNetwork::RequestResult result) {
        if (result == ReceiverNetwork::UnitDownloaded ||
            result == ReceiverNetwork::NetworkDownloaded)
            ++written;
        if (result == ReceiverNetwork::NetworkDownloaded)
            passesWhenWritten = session.completedPasses();
    });
    session.onReceiver([&](unsigned int unit, const Receiver& receiver) {
        // Reports that arrive before the network download is confirmed are not taken as read-back.
        if (passesWhenWritten)
            readBack[unit] = receiver;
    });
    // Flushed, so that a script or log following the output sees the work begin.
    std::cout << "sending " << sent->describe() << " to " << target << std::endl;
    // The read-back pass ends after the last unit, whether or not every unit answered.
    const auto readBackDone = [&] {
        // With 3 units, for example, this stops once all three have reported after the download,
        // or when one more pass has completed, leaving silent units out of readBack.
        return readBack.size() >= units ||
               (passesWhenWritten && session.completedPasses() > *passesWhenWritten);
    };
    // If the download cannot begin, the outcome is Stopped, but the per-unit lines and the report
    // are still produced before session.report handles it.
    outcome = network.beginDownload() ? session.run(readBackDone) : Session::Outcome::Stopped;

    bool allPassed = true;
    for (unsigned int unit = 1; unit <= units; ++unit) {
        std::cout << "unit " << unit << ": ";
        const auto found = readBack.find(unit);
        std::string difference;
        if (found != readBack.end() && (difference = mismatches(found->second, *sent)).empty()) {
            std::cout << "pass\n";
            continue;
        }
        allPassed = false;
        // Units are taken as written in order from 1: with written at 2 of 3 units, a missing unit
        // 3 is "not written", while missing units 1 or 2 are "written, not read back".
        if (found != readBack.end())
            std::cout << "FAIL: " << difference << '\n';
        else if (unit > written)
            std::cout << "FAIL: not written\n";
        else
            std::cout << "FAIL: written, not read back\n";
    }
    // The report is written even when the session ended badly, so a failed run still leaves its
    // record.
    const bool reported =
        !args.has("report") || writeReport(args.value("report"), session, *sent, before, readBack,
                                           Station::fromArguments(args));
    // Exit precedence: the session outcome first, then an unwritten report, then whether every
    // unit passed.
    if (outcome != Session::Outcome::Done)
        return session.report(outcome);
    if (!reported)
        return ExitCode::OutputUnwritable;
    return allPassed ? ExitCode::Success : ExitCode::Failure;
}

} // namespace trelvocli
