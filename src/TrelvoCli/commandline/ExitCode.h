#pragma once

namespace trelvocli {

// Exit codes that scripts can rely on; --help lists them.
enum class ExitCode : int
{
    Success = 0,
    // A unit did not answer, failed verification, or the line carries no units.
    Failure = 1,
    Usage = 2,
    PortUnavailable = 3,
    DeviceLost = 4,
    OutputUnwritable = 5,
    // Ctrl-C, SIGTERM or SIGHUP before the work was done (the shell's own convention).
    Interrupted = 130,
};

inline int toInt(ExitCode code)
{
    return static_cast<int>(code);
}

} // namespace trelvocli
