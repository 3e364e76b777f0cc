/*
 * Runs trace: while the engine polls, every frame on the lines is printed or written as a CSV row,
 * and each answer's time is counted for its unit. The outputs are opened before any line is used,
 * and a line that cannot be opened is reported while the rest go on. The run ends when every live
 * line has done its passes, on a failed CSV write, at the deadline or on interrupt. The capture is
 * then ended and a table per unit is printed. A failed output outranks a line's exit code.
 */
#include <Trelvo/traffic/LatencyStats.h>
#include <TrelvoCli/commandline/PollOptions.h>
#include <TrelvoCli/commands/LineReport.h>
#include <TrelvoCli/commands/TraceCommand.h>
#include <TrelvoCli/commands/TrafficCapture.h>
#include <TrelvoCli/output/CsvTarget.h>
#include <TrelvoCli/output/TraceText.h>
#include <TrelvoCli/terminal/TextTable.h>
#include <iostream>
#include <map>
#include <memory>

namespace trelvocli {

using trelvo::EngineLoop;
using trelvo::LineSession;

namespace {

// One traced line: its session, the answer times of its units, and whether it is still in the
// run.
struct TracedLine
{
    std::unique_ptr<LineSession> session;
    // Keyed by unit number from 1; a unit gets an entry only once one of its answers is timed.
    std::map<unsigned int, trelvo::LatencyStats> latencies;
    bool alive = true;
};

// Per unit of every line: answers, retries and time-outs as the engine counted them, and the
// answer times the trace measured.
std::string unitSummary(const std::vector<TracedLine>& lines)
{
    TextTable table(
        {"port", "unit", "answers", "retries", "time-outs", "median ms", "p95 ms", "max ms"});
    for (const TracedLine& line : lines) {
        const auto& links = line.session->unitLinks();
        // Units count from 1, so unit n's counters are at links[n - 1].
        for (unsigned int unit = 1; unit <= links.size(); ++unit) {
            const UnitLink& link = links[unit - 1];
            const auto found = line.latencies.find(unit);
            // A unit with no timed answer gets empty stats, shown as "-" in all three time
            // columns.
            const trelvo::LatencyStats none;
            const trelvo::LatencyStats& times =
                found == line.latencies.end() ? none : found->second;
            const auto shown = [&times](std::chrono::microseconds time) {
                return times.count() == 0 ? std::string("-") : trelvo::millisecondsText(time);
            };
            table.addRow({line.session->portName(), std::to_string(unit),
                          std::to_string(link.answers), std::to_string(link.retries),
                          std::to_string(link.timeOuts), shown(times.median()),
                          shown(times.percentile(0.95)), shown(times.maximum())});
        }
    }
    return table.render();
}

// As poll: an unanswered search is tried again, any other end takes the line out.
void lineEnded(TracedLine& line, EngineLoop::End end, ExitCode& code)
{
    const LineSession::Outcome outcome = LineReport::outcomeOf(*line.session, end);
    const ExitCode ended = LineReport::outcome(*line.session, outcome);
    // When beginSearch starts no new search, the line leaves the run like any other end.
    if (outcome == LineSession::Outcome::NoResponse && line.session->beginSearch())
        return;
    line.alive = false;
    // Only the first line's failure is kept as the exit code.
    if (code == ExitCode::Success)
        code = ended;
}

// Without a --passes limit, only a line that has left the run counts as done. The run then goes on
// until the lines end, the deadline passes or an interrupt comes.
bool allPassed(const std::vector<TracedLine>& lines, const RunLimits& limits)
{
    for (const TracedLine& line : lines)
        if (line.alive && !(limits.passes && line.session->completedPasses() >= *limits.passes))
            return false;
    return true;
}

std::vector<ReceiverNetwork*> networksOf(const std::vector<TracedLine>& lines)
{
    std::vector<ReceiverNetwork*> networks;
    for (const TracedLine& line : lines)
        networks.push_back(&line.session->network());
    return networks;
}

// Every frame is printed, or written to the CSV, and every answer's time counted for its
// unit. False, told on stderr, when the capture file could not be begun.
bool watchFrames(std::vector<TracedLine>& lines, TrafficCapture& capture, const LinkOptions& link,
                 CsvTarget& csv, std::ostream& out, bool& csvGood)
{
    std::vector<LineSession*> sessions;
    for (const TracedLine& line : lines)
        sessions.push_back(line.session.get());
    return capture.watch(sessions, link, [&](const trelvo::TracedFrame& frame) {
        TracedLine& line = lines[frame.line];
        // Only an answer with a measured latency and a known unit is timed.
        if (frame.reason == trelvo::FrameReason::Answer && frame.latency && frame.unit())
            line.latencies[*frame.unit()].add(*frame.latency);
        const std::string& port = line.session->portName();
        if (csv.isOpen())
            csvGood = csvGood && csv.writeRow(TraceText::cells(frame, port));
        else
            out << TraceText::line(frame, port);
    });
}

} // namespace

ExitCode TraceCommand::run(CommandLine& args)
{
    const std::optional<PollOptions> options = PollOptions::read(args);
    if (!options)
        return ExitCode::Usage;
    CsvTarget csv;
    // Before the lines, so that it outlives their sessions.
    TrafficCapture capture;
    if (!csv.openRequested(options->csv, TraceText::csvHeader()) || !capture.open(options->pcap))
        return ExitCode::OutputUnwritable;
    trelvo::InterruptSignal interrupt;
    std::vector<TracedLine> lines;
    ExitCode code = ExitCode::Success;
    // openAll sets code for a line that cannot be opened; the other lines are still traced.
    for (auto& session :
         LineReport::openAll(options->ports, options->link, interrupt, options->verbose, code))
        lines.push_back({std::move(session), {}});
    if (lines.empty())
        return code;
    // With the CSV on stdout, the summary table goes to stderr so that it stays out of the CSV.
    std::ostream& out = csv.toStandardOutput() ? std::cerr : std::cout;
    bool csvGood = true;
    if (!watchFrames(lines, capture, options->link, csv, out, csvGood))
        return ExitCode::OutputUnwritable;
    EngineLoop loop(networksOf(lines), interrupt);
    loop.setDeadline(options->limits.deadline());
    loop.onLineEnd(
        [&](std::size_t index, EngineLoop::End end) { lineEnded(lines[index], end, code); });
    for (TracedLine& line : lines)
        line.alive = LineReport::beginSearch(*line.session, code);
    loop.run([&] { return !csvGood || allPassed(lines, options->limits); });
    // The taps are removed and the capture file is ended before the summary is printed.
    const bool captured = capture.finish();
    out << unitSummary(lines);
    if (!csvGood)
        std::cerr << "trelvo-cli: " << csv.error() << '\n';
    return !csvGood || !captured ? ExitCode::OutputUnwritable : code;
}

} // namespace trelvocli
