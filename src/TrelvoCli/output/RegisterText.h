#pragma once

#include <Trelvo/receiver/ReceiverConfiguration.h>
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
    static unsigned short ticks(int field) { return registerBits(field); }
    // "inertia 3, threshold 50, pulse length 80 ticks (516.8 us), dead time ..."
    static std::string describe(const ReceiverConfiguration& configuration);
    // "inertia 3 (sent 7), pulse length 80 ticks (sent 155 ticks)": what a unit read back
    // differently; empty when it kept what was sent.
    static std::string differences(const ReceiverConfiguration& sent,
                                   const ReceiverConfiguration& held);
};

} // namespace trelvocli
