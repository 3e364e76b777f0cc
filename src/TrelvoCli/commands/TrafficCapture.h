#pragma once

#include <Trelvo/line/LineSession.h>
#include <Trelvo/traffic/LineTrace.h>
#include <Trelvo/traffic/PcapRecorder.h>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvocli {

// The frames on the lines of poll and trace: each goes to the command's own handler and, with
// --pcap FILE, into a capture file that a writer thread fills while the lines go on.
class TrafficCapture
{
public:
    // Declared before the sessions it watches, so that it outlives them.
    TrafficCapture();
    TrafficCapture(const TrafficCapture&) = delete;
    TrafficCapture& operator=(const TrafficCapture&) = delete;

    // Creates the file of --pcap, when given, before any line is used; false, with the reason
    // on stderr, when it cannot be written.
    bool open(const std::optional<std::string>& path);
    // From now on every frame of these sessions goes to the handler, if any, and the file;
    // link: the options the sessions were made with. False, told on stderr, when the file
    // could not be begun.
    bool watch(const std::vector<trelvo::LineSession*>& sessions, const LinkOptions& link,
               trelvo::LineTrace::Handler handler = {});
    // Stops watching and ends the file, telling frames the writer could not keep up with; false,
    // told on stderr, when the file could not be written.
    bool finish();
    // The moment the frames' times count from.
    std::chrono::steady_clock::time_point start() const { return start_; }

private:
    std::chrono::steady_clock::time_point start_;
    std::string path_;
    std::unique_ptr<trelvo::PcapRecorder> recorder_;
    std::vector<trelvo::LineSession*> sessions_;
    std::vector<std::unique_ptr<trelvo::LineTrace>> traces_;
};

} // namespace trelvocli
