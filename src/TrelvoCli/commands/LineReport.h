#pragma once

#include <Trelvo/line/EngineLoop.h>
#include <Trelvo/line/LineSession.h>
#include <TrelvoCli/commandline/CommandLine.h>
#include <TrelvoCli/commandline/ExitCode.h>
#include <memory>
#include <string>
#include <vector>

namespace trelvocli {

// How a command tells the operator what became of a line, on stderr, and the exit code for it.
class LineReport
{
public:
    // A session for the command: with --verbose the engine's messages go to stderr.
    static void follow(trelvo::LineSession& session, const CommandLine& args);
    static void follow(trelvo::LineSession& session, bool verbose);
    // Opens the port of --port, or the one the window stores when portName is empty.
    // Success, Usage for a name that is no port name, PortUnavailable with the reason.
    static ExitCode open(trelvo::LineSession& session, const std::string& portName);
    // A followed session per port, sharing the interrupt, for the ports that opened, in their
    // order. A port that cannot be opened is told and the others go on; failure then holds
    // its exit code. A name that is no port name stops at once, failure being Usage.
    static std::vector<std::unique_ptr<trelvo::LineSession>>
    openAll(const std::vector<std::string>& ports, const LinkOptions& link,
            const trelvo::InterruptSignal& interrupt, bool verbose, ExitCode& failure);
    // What became of a line whose engine loop ended its work.
    static trelvo::LineSession::Outcome outcomeOf(const trelvo::LineSession& session,
                                                  trelvo::EngineLoop::End end);
    // Begins the line's first search; false, told and with failure set, when it cannot.
    static bool beginSearch(trelvo::LineSession& session, ExitCode& failure);
    // Explains an outcome other than Done and gives the exit code for it.
    static ExitCode outcome(const trelvo::LineSession& session,
                            trelvo::LineSession::Outcome outcome);
};

} // namespace trelvocli
