/*
 * Turns a traced frame's reason into a one-word verdict and a longer explanation, and reads the
 * unit, command, register and value from its decoded bytes. A fixed table pairs each reason with
 * its word and, for refused frames, a meaning. detail() starts from that meaning and adds the
 * retry number, the latency of the echoed request and the sizes of split reads. The field
 * accessors all go through one helper that yields nothing when the frame was not decoded or is too
 * short.
 */
#include <Trelvo/traffic/TracedFrame.h>
#include <array>
#include <cstdio>

namespace trelvo {

namespace {

// Yields the byte at index when the frame was decoded and has that many fields, else nothing; the
// accessors below read the unit at 1, command at 2, register at 3 and the value at 4 and 5.
std::optional<unsigned int> field(const std::optional<std::vector<unsigned char>>& fields,
                                  std::size_t index)
{
    if (!fields || fields->size() <= index)
        return std::nullopt;
    return (*fields)[index];
}

struct ReasonText
{
    FrameReason reason;
    const char* verdict;
    const char* meaning;
};

constexpr std::array<ReasonText, 10> reasonTexts = {{
    {FrameReason::Request, "request", ""},
    {FrameReason::Retry, "retry", ""},
    {FrameReason::Answer, "answer", ""},
    {FrameReason::Garbage, "garbage", "garbage between frames"},
    {FrameReason::Malformed, "malformed", "malformed or cut-short frame"},
    {FrameReason::BadCheck, "bad-check", "bad check byte"},
    {FrameReason::ZeroLead, "zero-lead", "lead byte 00"},
    {FrameReason::WrongEcho, "wrong-echo", "wrong echo: answers no request sent lately"},
    {FrameReason::Stale, "stale", "stale answer of an earlier request"},
    {FrameReason::Late, "late", "late answer, after its request's time-out"},
}};

const ReasonText& textOf(FrameReason reason)
{
    for (const ReasonText& text : reasonTexts)
        if (text.reason == reason)
            return text;
    // A reason missing from the table gets the first entry, so its verdict would read "request".
    return reasonTexts.front();
}

} // namespace

std::string millisecondsText(std::chrono::microseconds time)
{
    char text[32];
    // Microseconds over a thousand: 12345 µs gives "12.345".
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(time.count()) / 1000.0);
    return text;
}

const char* TracedFrame::verdict() const
{
    return textOf(reason).verdict;
}

std::string TracedFrame::detail() const
{
    std::string told = textOf(reason).meaning;
    const auto add = [&told](const std::string& part) {
        told += (told.empty() ? "" : "; ") + part;
    };
    // attempt counts the first send, so attempt 2 is told as "retry 1".
    if (reason == FrameReason::Retry)
        add("retry " + std::to_string(attempt - 1));
    // The latency is told for refused frames and requests, never for an answer taken.
    if (latency && reason != FrameReason::Answer)
        add("its request went out " + millisecondsText(*latency) + " ms before");
    if (pieces.size() > 1) {
        std::string sizes;
        for (const std::size_t piece : pieces)
            sizes += (sizes.empty() ? "" : "+") + std::to_string(piece);
        // Reads of 3 and 4 bytes give "split frame, joined from 2 reads (3+4 bytes)".
        add("split frame, joined from " + std::to_string(pieces.size()) + " reads (" + sizes +
            " bytes)");
    }
    return told;
}

std::optional<unsigned int> TracedFrame::unit() const
{
    return field(fields, 1);
}

std::optional<unsigned int> TracedFrame::command() const
{
    return field(fields, 2);
}

std::optional<unsigned int> TracedFrame::registerNumber() const
{
    return field(fields, 3);
}

std::optional<unsigned int> TracedFrame::value() const
{
    const auto high = field(fields, 4);
    const auto low = field(fields, 5);
    if (!high || !low)
        return std::nullopt;
    // High byte first: 0x12 and 0x34 give 0x1234, that is 4660.
    return *high * 256u + *low;
}

} // namespace trelvo
