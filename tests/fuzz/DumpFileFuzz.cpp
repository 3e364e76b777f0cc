// The dump-file reader over any text: what it returns is a configuration a unit may be sent,
// a refusal always says why, the order and repetition of units change nothing, and the
// configuration it returns reads back from a dump of one unit holding it.
#include "FuzzCheck.h"

#include <Trelvo/receiver/ReceiverRanges.h>
#include <TrelvoCli/output/DumpFile.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

using trelvocli::DumpFile;

namespace {

std::optional<ReceiverConfiguration> read(const std::string& text, std::string& error)
{
    std::istringstream stream(text);
    error.clear();
    const auto configuration = DumpFile::configuration(stream, "dump.csv", error);
    fuzzCheck(configuration || !error.empty(), "a refused dump says why");
    return configuration;
}

bool withinRanges(const ReceiverConfiguration& configuration)
{
    using namespace ReceiverRanges;
    return inertia.contains(configuration.inertia) && threshold.contains(configuration.threshold) &&
           inTicks(pulseLength).contains(configuration.pulseLengthTicks) &&
           inTicks(deadTime).contains(configuration.deadTimeTicks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto configuration = read(text, error);
    if (configuration)
        fuzzCheck(withinRanges(*configuration), "a dump's configuration is within the ranges");

    // The file again with its first unit's line once more at the end: one more unit holding
    // the same values decides nothing.
    const std::size_t header = text.find('\n');
    if (header != std::string::npos && header + 1 < text.size()) {
        const std::size_t firstEnd = text.find('\n', header + 1);
        const std::string firstUnit = text.substr(header + 1, firstEnd - header);
        const std::string repeated = text + (text.back() == '\n' ? "" : "\n") + firstUnit +
                                     (firstUnit.back() == '\n' ? "" : "\n");
        fuzzCheck(read(repeated, error) == configuration,
                  "a unit repeated changes neither the outcome nor the values");
    }

    if (configuration) {
        std::ostringstream dump;
        dump << "unit,scale,offset,pulseWidthTicks,deadTimeTicks\n1," << configuration->inertia
             << "," << configuration->threshold << "," << configuration->pulseLengthTicks << ","
             << configuration->deadTimeTicks << "\n";
        fuzzCheck(read(dump.str(), error) == configuration,
                  "a configuration reads back from a dump of one unit holding it");
    }
    return 0;
}
