#pragma once

#include <Trelvo/receiver/LinkOptions.h>
#include <TrelvoCli/commandline/CommandLine.h>
#include <optional>

namespace trelvocli {

// The line handling of every command: strict answers, silent units passed (in a download too),
// and the time-out and retries of --timeout and --retries; without --timeout the time-out is
// learnt from the line's answers, with the default as its ceiling.
class LinkArguments
{
public:
    static constexpr long long defaultTimeout = 1000;
    static constexpr long long timeoutMinimum = 10;
    static constexpr long long timeoutMaximum = 60'000;
    static constexpr long long defaultRetries = 2;
    static constexpr long long retriesMinimum = 0;
    static constexpr long long retriesMaximum = 100;

    // Nothing, with the reason on stderr, when the options are not valid.
    static std::optional<LinkOptions> read(CommandLine& args);
};

} // namespace trelvocli
