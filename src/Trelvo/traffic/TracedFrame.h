#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace trelvo {

// What the line's strict reading made of a frame, or why it refused it.
enum class FrameReason
{
    Request,   // a request, sent for the first time
    Retry,     // the same request sent again after a lost answer
    Answer,    // the answer the engine takes
    Garbage,   // bytes between frames that start no frame
    Malformed, // starts like a frame but a delimiter or a hex digit is off, or it was cut short
    BadCheck,  // the check byte is not the XOR of the other bytes
    ZeroLead,  // the lead byte is 00
    WrongEcho, // echoes no request sent lately
    Stale,     // echoes an earlier request that had its answer already
    Late,      // echoes an earlier request whose answer had not come in time
};

enum class FrameDirection
{
    Request, // from this machine to the units
    Answer,  // from the units to this machine
};

// One frame seen on a line, as the trace shows it and the capture file keeps it.
struct TracedFrame
{
    // Index of the line among those traced.
    std::size_t line = 0;
    std::chrono::microseconds sinceStart{0};
    std::chrono::system_clock::time_point wallClock;
    FrameDirection direction = FrameDirection::Request;
    FrameReason reason = FrameReason::Request;
    // The bytes as they crossed the port.
    std::string text;
    // Lead, address, command, register, value high, value low, check: when the frame is well
    // formed.
    std::optional<std::vector<unsigned char>> fields;
    // The sizes of the reads that brought the frame, more than one when it came split.
    std::vector<std::size_t> pieces;
    // An answer taken: since its request was sent. Stale or late: since the request it echoes.
    std::optional<std::chrono::microseconds> latency;
    // Requests: 1 when first sent, 2 at the first retry and so on.
    unsigned int attempt = 0;

    bool refused() const { return reason > FrameReason::Answer; }
    // The verdict in one word ("answer", "bad-check", ...).
    const char* verdict() const;
    // What more there is to tell: why it was refused, which retry it is, how a split frame
    // was joined; empty when nothing.
    std::string detail() const;
    std::optional<unsigned int> unit() const;
    std::optional<unsigned int> command() const;
    std::optional<unsigned int> registerNumber() const;
    std::optional<unsigned int> value() const;
};

// Milliseconds with three decimals.
std::string millisecondsText(std::chrono::microseconds time);

} // namespace trelvo
