#pragma once

#include <string>

namespace trelvocli {

// Text of register values as a unit holds them. The record keeps registers as signed 16-bit
// numbers; configuration registers are shown as the unsigned values they were written with.
class RegisterText
{
public:
    static std::string value(int field);
    // A time register's ticks in microseconds.
    static std::string microseconds(int field);
    static unsigned short ticks(int field) { return static_cast<unsigned short>(field); }
};

} // namespace trelvocli
