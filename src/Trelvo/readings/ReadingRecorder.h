#pragma once

#include <Trelvo/readings/ReadingLog.h>
#include <Trelvo/receiver/Receiver.h>
#include <memory>
#include <string>

namespace trelvo {

// Keeps the unit reports of a running scan: each goes into the reading log under the station's
// name and the port it came from, and the log is pumped between engine steps. Until opened it
// keeps nothing.
class ReadingRecorder
{
public:
    // What a run could not keep.
    struct Losses
    {
        // Dropped while the database was out of reach for too long.
        unsigned long long dropped = 0;
        // Still waiting at the end, with the database out of reach.
        std::size_t unwritten = 0;

        bool any() const { return dropped > 0 || unwritten > 0; }
    };

    // Opens the log of target (an SQLite file or a postgresql:// URI). False with the reason
    // when the target cannot be reached or made.
    bool open(const std::string& target, const std::string& station, std::string& error);
    bool isOpen() const { return log_ != nullptr; }

    void record(const std::string& port, const Receiver& receiver);
    // Writes a batch when one is due; cheap otherwise.
    void pump();
    // Writes what still waits, and tells what was lost.
    Losses finish();

private:
    std::unique_ptr<ReadingLog> log_;
    std::string station_;
};

} // namespace trelvo
