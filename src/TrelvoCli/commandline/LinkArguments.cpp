/*
 * Fills LinkOptions with fixed answer and silent-unit handling, a default time-out of 1000 and 2
 * retries. --timeout (10 to 60000) and --retries (0 to 100) override these, and any rejected value
 * is printed with the "trelvo-cli: " prefix.
 */
#include <TrelvoCli/commandline/LinkArguments.h>
#include <iostream>

namespace trelvocli {

std::optional<LinkOptions> LinkArguments::read(CommandLine& args)
{
    LinkOptions link;
    link.strictAnswers = true;
    link.skipSilentUnits = true;
    link.downloadPastSilentUnits = true;
    // Without --timeout the time-out follows the line's answers, never beyond the default.
    link.adaptiveTimeout = !args.has("timeout");
    // The default is set even in adaptive mode, where it serves as the ceiling; a given --timeout
    // replaces it and turns adaptation off.
    link.responseTimeout = defaultTimeout;
    link.retries = defaultRetries;
    std::optional<long long> value;
    if (args.has("timeout")) {
        if (!(value = args.integer("timeout", timeoutMinimum, timeoutMaximum))) {
            std::cerr << "trelvo-cli: " << args.error() << '\n';
            return std::nullopt;
        }
        link.responseTimeout = static_cast<unsigned long long>(*value);
    }
    if (args.has("retries")) {
        if (!(value = args.integer("retries", retriesMinimum, retriesMaximum))) {
            std::cerr << "trelvo-cli: " << args.error() << '\n';
            return std::nullopt;
        }
        link.retries = static_cast<unsigned int>(*value);
    }
    return link;
}

} // namespace trelvocli
