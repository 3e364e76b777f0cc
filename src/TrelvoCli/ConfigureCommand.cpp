#include <TrelvoCli/ConfigureCommand.h>
#include <TrelvoCli/RegisterText.h>
#include <TrelvoCli/Session.h>
#include <iostream>
#include <map>
#include <optional>

namespace trelvocli {

namespace {

// The four values sent, as the unsigned 16-bit register contents.
struct Configuration
{
    unsigned short inertia;
    unsigned short threshold;
    unsigned short pulseLengthTicks;
    unsigned short deadTimeTicks;
};

std::optional<unsigned short> registerOption(CommandLine& line, const std::string& name)
{
    const auto value = line.integer(name, 0, 0xFFFF);
    if (!value) {
        std::cerr << "trelvo-cli: " << line.error() << '\n';
        return std::nullopt;
    }
    return static_cast<unsigned short>(*value);
}

// A time given in microseconds, checked to fit the 16-bit tick register.
std::optional<unsigned int> microsecondsOption(CommandLine& line, const std::string& name)
{
    const auto value = line.integer(name, 0, 1'000'000);
    if (!value) {
        std::cerr << "trelvo-cli: " << line.error() << '\n';
        return std::nullopt;
    }
    if (microsecondsToTicks(static_cast<double>(*value)) > 0xFFFF) {
        std::cerr << "trelvo-cli: --" << name << " " << *value
                  << " us is longer than the unit's register can hold\n";
        return std::nullopt;
    }
    return static_cast<unsigned int>(*value);
}

// The differences between what a unit read back and what was sent; empty when it matches.
std::string mismatches(const Receiver& unit, const Configuration& sent)
{
    std::string text;
    auto compare = [&text](const char* name, int field, unsigned short expected, bool isTime) {
        if (RegisterText::ticks(field) == expected)
            return;
        const std::string unitText = isTime ? " us" : "";
        text += std::string(text.empty() ? "" : ", ") + name + " " +
                (isTime ? RegisterText::microseconds(field) : RegisterText::value(field)) +
                unitText + " (sent " +
                (isTime ? RegisterText::microseconds(expected) : RegisterText::value(expected)) +
                unitText + ")";
    };
    compare("inertia", unit.scale, sent.inertia, false);
    compare("threshold", unit.offset, sent.threshold, false);
    compare("pulse length", unit.pulseWidth, sent.pulseLengthTicks, true);
    compare("dead time", unit.deadTime, sent.deadTimeTicks, true);
    return text;
}

} // namespace

ExitCode ConfigureCommand::run(CommandLine& line)
{
    const auto inertia = registerOption(line, "inertia");
    const auto threshold = registerOption(line, "threshold");
    const auto pulseLength = microsecondsOption(line, "pulse-length");
    const auto deadTime = microsecondsOption(line, "dead-time");
    if (!inertia || !threshold || !pulseLength || !deadTime)
        return ExitCode::Usage;

    Session session(line.has("verbose"));
    ReceiverNetwork& network = session.network();
    network.inertia = *inertia;
    network.threshold = *threshold;
    network.setPulseLength(*pulseLength);
    network.setDeadTime(*deadTime);
    const Configuration sent{network.inertia, network.threshold,
                             static_cast<unsigned short>(microsecondsToTicks(*pulseLength)),
                             static_cast<unsigned short>(microsecondsToTicks(*deadTime))};

    if (const ExitCode opened = session.open(line.value("port")); opened != ExitCode::Success)
        return opened;
    Session::Outcome outcome = session.search();
    if (outcome != Session::Outcome::Done)
        return session.report(outcome);

    // The download slots in at the next unit boundary; once the last unit is written the
    // engine reads every unit's configuration back, and those reports are the verification.
    unsigned int written = 0;
    bool networkWritten = false;
    std::map<unsigned int, Receiver> readBack;
    session.onResult([&](ReceiverNetwork::RequestResult result) {
        if (result == ReceiverNetwork::UnitDownloaded ||
            result == ReceiverNetwork::NetworkDownloaded)
            ++written;
        networkWritten = networkWritten || result == ReceiverNetwork::NetworkDownloaded;
    });
    session.onReceiver([&](unsigned int unit, const Receiver& receiver) {
        if (networkWritten)
            readBack[unit] = receiver;
    });
    const unsigned int units = session.unitCount();
    // Flushed, so that a script or log following the output sees the work begin.
    std::cout << "sending inertia " << sent.inertia << ", threshold " << sent.threshold
              << ", pulse length " << RegisterText::microseconds(sent.pulseLengthTicks)
              << " us, dead time " << RegisterText::microseconds(sent.deadTimeTicks) << " us to "
              << units << (units == 1 ? " unit" : " units") << std::endl;
    outcome = network.beginDownload() ? session.run([&] { return readBack.size() >= units; })
                                      : Session::Outcome::Stopped;

    bool allPassed = true;
    for (unsigned int unit = 1; unit <= units; ++unit) {
        std::cout << "unit " << unit << ": ";
        const auto found = readBack.find(unit);
        std::string difference;
        if (found != readBack.end() && (difference = mismatches(found->second, sent)).empty()) {
            std::cout << "pass\n";
            continue;
        }
        allPassed = false;
        if (found != readBack.end())
            std::cout << "FAIL: " << difference << '\n';
        else if (unit > written)
            std::cout << "FAIL: not written\n";
        else
            std::cout << "FAIL: written, not read back\n";
    }
    if (outcome != Session::Outcome::Done)
        return session.report(outcome);
    return allPassed ? ExitCode::Success : ExitCode::Failure;
}

} // namespace trelvocli
