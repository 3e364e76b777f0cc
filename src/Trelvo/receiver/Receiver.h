#pragma once

#include <Trelvo/receiver/ReceiverTicks.h>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Length of a request's line text and of a response: "<", seven bytes in hex, ">".
constexpr std::size_t frameTextLength = 16;
// The line's speed.
constexpr int receiverBaudRate = 19200;

// The command byte of a request frame.
enum ReceiverCommand : unsigned char
{
    ReadRegisterCommand = 1,
    WriteRegisterCommand = 2,
    ReadSensorCommand = 3,
    ReadAverageCommand = 4,
};

// One receiver unit as last read from the line: its address, the four configuration registers
// read back and the four sensor values with their averages. Time registers count 6.46 us ticks.
class Receiver
{
public:
    Receiver() = default;

    // Register 0 scale, 1 offset, 2 pulse width, 3 dead time; other numbers change nothing.
    void setRegister(unsigned int reg, short value);
    void setSensor(unsigned char reg, short value);
    void setSensorAverage(unsigned char reg, short value);

    void makeReadRegisterFrame(std::vector<unsigned char>& frame, unsigned char reg);
    void makeReadSensorFrame(std::vector<unsigned char>& frame, unsigned char reg);
    void makeReadAverageFrame(std::vector<unsigned char>& frame, unsigned char reg);
    // Bytes 4 and 5 carry bits 15-8 and 7-0 of the value.
    void makeWriteRegisterFrame(std::vector<unsigned char>& frame, unsigned char reg, int value);

    int pulseWidthMicroseconds() const;
    int deadTimeMicroseconds() const;

    int scale = 0;
    int offset = 0;
    unsigned char address = 0;
    int sensor0 = 0;
    int sensor0avg = 0;
    int sensor1 = 0;
    int sensor1avg = 0;
    int sensor2 = 0;
    int sensor2avg = 0;
    int sensor3 = 0;
    int sensor3avg = 0;
    int deadTime = 0;
    int pulseWidth = 0;
};

// Line text of a request frame: "<", the bytes and their XOR in lower-case hex, ">".
// False when a byte could not be converted; its place then holds "--".
bool encodeFrame(std::string& text, const std::vector<unsigned char>& frame);
// Appends two lower-case, zero-padded hex digits.
bool byteToHex(std::string& out, unsigned char value);
// Characters pos .. pos+count-1 of a response; empty when the response is shorter.
std::string responseField(const std::vector<unsigned char>& response, unsigned int pos,
                          unsigned int count);
// Hex value of a response field, cut to 16 bits (invalid digits give 0).
unsigned short hexField(const std::vector<unsigned char>& response, unsigned int pos,
                        unsigned int count);
// Characters 1-2 of a usable response (16 characters or more), else 0.
unsigned int leadByte(const std::vector<unsigned char>& response);
// The seven bytes of the frame text starting at from: lead, address, command, register, value
// high, value low, check. Nothing when a character is not a hex digit or a delimiter is off.
std::optional<std::vector<unsigned char>> frameBytes(const std::vector<unsigned char>& text,
                                                     std::size_t from);
// What the strict reading makes of the 16 characters at from, held against a request: the
// first rule broken, in this order, or Answer when none is.
enum class FrameVerdict
{
    Malformed, // a delimiter is off or a character is not a hex digit
    BadCheck,  // the check byte is not the XOR of the other bytes
    ZeroLead,  // the lead byte is 00
    WrongEcho, // address, command or register differ from the request's
    Answer,
};
FrameVerdict judgeFrame(const std::vector<unsigned char>& delivery, std::size_t from,
                        const std::vector<unsigned char>& requestFrame);
// Strict reading of a delivery: the first frame in it that is well formed (hex digits only,
// right check byte, non-zero lead byte) and echoes the request's address, command and
// register. Its position, or nothing when the delivery holds no such frame.
std::optional<std::size_t> findAnswer(const std::vector<unsigned char>& delivery,
                                      const std::vector<unsigned char>& requestFrame);
// True when the delivery holds 16 characters or more from its last "<".
bool holdsWholeFrame(const std::vector<unsigned char>& delivery);
