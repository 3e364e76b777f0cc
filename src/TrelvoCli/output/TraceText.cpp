/*
 * Turns a traced frame into text, either one terminal line or the cells of a CSV row in
 * csvHeader's order. meaning() decodes the parsed fields of a frame into unit, command name and
 * register, adding the value for answers and register writes. line() then adds latency, a refusal
 * mark and the frame's detail.
 */
#include <Trelvo/readings/TimeStamp.h>
#include <Trelvo/receiver/Receiver.h>
#include <TrelvoCli/output/TraceText.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <array>
#include <cstdio>

namespace trelvocli {

using trelvo::FrameReason;
using trelvo::TracedFrame;

namespace {

const char* commandName(unsigned int command)
{
    // Indexed by command number; numbers past the table give "unknown command".
    static constexpr std::array<const char*, 5> names = {
        "command 0", "read register", "write register", "read sensor", "read average"};
    return command < names.size() ? names[command] : "unknown command";
}

std::string hexByte(unsigned int value)
{
    char text[3];
    // Masking to the low byte keeps the output at two hex digits, which with the terminator fits
    // text exactly.
    std::snprintf(text, sizeof text, "%02x", value & 0xffu);
    return text;
}

// Unit, command and register, and for an answer the value and lead byte.
std::string meaning(const TracedFrame& frame)
{
    // A frame whose fields were not parsed has no meaning; when fields is set, unit(), command()
    // and registerNumber() are dereferenced as present.
    if (!frame.fields)
        return {};
    std::string text = "unit " + std::to_string(*frame.unit()) + " " +
                       commandName(*frame.command()) + " " +
                       std::to_string(*frame.registerNumber());
    // An answer shows the value and its first byte; a write request shows the value being written;
    // other requests end at the register.
    if (frame.direction == trelvo::FrameDirection::Answer)
        text +=
            " = " + std::to_string(*frame.value()) + " (lead " + hexByte((*frame.fields)[0]) + ")";
    else if (*frame.command() == WriteRegisterCommand)
        text += " = " + std::to_string(*frame.value());
    return text;
}

} // namespace

const std::vector<std::string>& TraceText::csvHeader()
{
    static const std::vector<std::string> header = {"time_us", "time",       "port",    "direction",
                                                    "raw",     "unit",       "command", "register",
                                                    "value",   "latency_us", "verdict", "detail"};
    return header;
}

std::vector<std::string> TraceText::cells(const TracedFrame& frame, const std::string& port)
{
    // A field the frame lacks becomes an empty cell rather than zero.
    const auto number = [](std::optional<unsigned int> value) {
        return value ? std::to_string(*value) : std::string();
    };
    const bool answer = frame.direction == trelvo::FrameDirection::Answer;
    return {std::to_string(frame.sinceStart.count()),
            trelvo::TimeStamp::iso8601(frame.wallClock),
            port,
            answer ? "<" : ">",
            TerminalText::escaped(frame.text),
            number(frame.unit()),
            number(frame.command()),
            number(frame.registerNumber()),
            number(frame.value()),
            frame.latency ? std::to_string(frame.latency->count()) : std::string(),
            frame.verdict(),
            frame.detail()};
}

std::string TraceText::line(const TracedFrame& frame, const std::string& port)
{
    char time[24];
    // Right-aligned in twelve characters so that the columns of successive lines line up.
    std::snprintf(time, sizeof time, "%12lld", static_cast<long long>(frame.sinceStart.count()));
    std::string text = std::string(time) + "  " + trelvo::TimeStamp::iso8601(frame.wallClock) +
                       "  " + TerminalText::escaped(port) + "  " +
                       (frame.direction == trelvo::FrameDirection::Answer ? "<" : ">") + "  " +
                       TerminalText::escaped(frame.text);
    if (const std::string said = meaning(frame); !said.empty())
        text += "  " + said;
    // Latency is shown only for frames whose reason is Answer and that carry one.
    if (frame.reason == FrameReason::Answer && frame.latency)
        text += ", " + trelvo::millisecondsText(*frame.latency) + " ms";
    if (frame.refused())
        text += "  REFUSED";
    if (const std::string more = frame.detail(); !more.empty())
        text += (frame.refused() ? " " : "  ") + more;
    return text + '\n';
}

} // namespace trelvocli
