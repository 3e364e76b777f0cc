#pragma once

#include <string>

// Time registers count ticks of 6.46 us. Microseconds become ticks by two rules, on purpose:
// the window truncates, as its sliders always have (516 us is 79 ticks, 510.34 us), while
// trelvo-cli takes the nearest tick, so that a typed time comes out as close as the unit can
// hold it (516 us is 80 ticks, 516.8 us). Every conversion lives here.
constexpr double microsecondsPerTick = 6.46;

// The ticks in whole microseconds, truncated.
double ticksToMicroseconds(unsigned int ticks);
// The window's rule: truncated toward zero; the caller keeps the low 16 bits.
int microsecondsToTicks(double microseconds);
// trelvo-cli's rule: the nearest whole tick.
unsigned short microsecondsToNearestTicks(long long microseconds);
// A time register as a record keeps it (sign-widened 16 bits) in whole microseconds.
int registerTicksToMicroseconds(int field);
// The exact time a tick count stands for, without trailing zeros: 80 ticks is "516.8".
std::string exactMicroseconds(unsigned short ticks);
// A configuration register as the unit holds it: the unsigned 16 bits of the record's
// sign-widened value (0xffff, kept as -1, is 65535).
unsigned short registerBits(int field);
