/*
 * Routes the frames of poll's and trace's lines to a command's handler and, with --pcap, to a
 * recorder. Calls go open, watch, finish. open makes the recorder only when a path is given. watch
 * starts it with the port names and sets one LineTrace as each session's tap. finish removes the
 * taps before ending the file.
 */
#include <TrelvoCli/commands/TrafficCapture.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <iostream>

namespace trelvocli {

// Taken at construction and handed to every LineTrace as the origin of frame times.
TrafficCapture::TrafficCapture() : start_(std::chrono::steady_clock::now())
{}

bool TrafficCapture::open(const std::optional<std::string>& path)
{
    if (!path)
        return true;
    path_ = *path;
    recorder_ = std::make_unique<trelvo::PcapRecorder>();
    if (recorder_->open(path_))
        return true;
    std::cerr << "trelvo-cli: cannot write " << TerminalText::escaped(recorder_->error()) << '\n';
    return false;
}

bool TrafficCapture::watch(const std::vector<trelvo::LineSession*>& sessions,
                           const LinkOptions& link, trelvo::LineTrace::Handler handler)
{
    std::vector<std::string> portNames;
    for (trelvo::LineSession* session : sessions)
        portNames.push_back(session->portName());
    if (recorder_ && !recorder_->start(portNames)) {
        std::cerr << "trelvo-cli: cannot write " << TerminalText::escaped(recorder_->error())
                  << '\n';
        return false;
    }
    // Each frame goes to the handler first, then to the recorder.
    const auto record = [this, handler](const trelvo::TracedFrame& frame) {
        if (handler)
            handler(frame);
        if (recorder_)
            recorder_->record(frame);
    };
    for (std::size_t line = 0; line < sessions.size(); ++line) {
        trelvo::LineSession* session = sessions[line];
        // Read from the response timer's preset each time the trace calls it.
        const auto timeLimit = [session] {
            return std::chrono::milliseconds(session->network().responseTimer().preset());
        };
        traces_.push_back(
            std::make_unique<trelvo::LineTrace>(line, start_, link.retries, timeLimit, record));
        sessions[line]->setTap(traces_.back().get());
        sessions_.push_back(sessions[line]);
    }
    return true;
}

bool TrafficCapture::finish()
{
    for (trelvo::LineSession* session : sessions_)
        session->setTap(nullptr);
    sessions_.clear();
    if (!recorder_)
        return true;
    const bool written = recorder_->finish();
    // Lost frames are told even when the file was written.
    if (const std::size_t lost = recorder_->lostFrames(); lost > 0)
        std::cerr << "trelvo-cli: " << lost << " frames were left out of "
                  << TerminalText::escaped(path_) << ": the disk did not keep up\n";
    if (!written)
        std::cerr << "trelvo-cli: cannot write " << TerminalText::escaped(recorder_->error())
                  << '\n';
    return written;
}

} // namespace trelvocli
