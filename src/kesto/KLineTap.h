#pragma once

#include <cstddef>
#include <string>

namespace kesto {

// Watches the bytes that cross a serial port, in the order they cross, on the thread that moves
// them. A tap must return quickly: it runs between the line's reads and writes.
class KLineTap
{
public:
    virtual ~KLineTap() = default;
    // The text went out whole.
    virtual void transmitted(const std::string& text) = 0;
    // These bytes arrived in one read of the port.
    virtual void received(const unsigned char* bytes, std::size_t count) = 0;
};

} // namespace kesto
