#pragma once

#include <Trelvo/receiver/Receiver.h>
#include <TrelvoCli/CommandLine.h>
#include <TrelvoCli/ReadingLog.h>
#include <memory>
#include <string>

namespace trelvocli {

// poll's --db: every unit report goes into the reading log under the station's name, and the
// log is pumped between engine steps. Without --db it does nothing.
class ReadingRecorder
{
public:
    // Opens the log of --db, if given, under --station or else the host name. False, with the
    // reason on stderr, when the target cannot be reached or made.
    bool openRequested(const CommandLine& args);

    void record(const std::string& port, const Receiver& receiver);
    // Writes a batch when one is due; cheap otherwise.
    void pump();
    // Writes what still waits. False, with the reason on stderr, when readings were lost:
    // dropped while the database was out of reach, or still unwritten at the end.
    bool finish();

private:
    std::unique_ptr<ReadingLog> log_;
    std::string station_;
};

} // namespace trelvocli
