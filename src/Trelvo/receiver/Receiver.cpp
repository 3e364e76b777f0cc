#include <Trelvo/receiver/Receiver.h>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <kesto/KStringUtil.h>
#include <sstream>

namespace {

constexpr double microsecondsPerTick = 6.46;
constexpr std::size_t usableResponseLength = 16;

enum Command : unsigned char
{
    ReadRegister = 1,
    WriteRegister = 2,
    ReadSensor = 3,
    ReadAverage = 4,
};

void makeFrame(std::vector<unsigned char>& frame, unsigned char address, Command command,
               unsigned char reg, int value)
{
    frame.clear();
    frame.push_back(0x00);
    frame.push_back(address);
    frame.push_back(command);
    frame.push_back(reg);
    frame.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
    frame.push_back(static_cast<unsigned char>(value & 0xff));
}

// Truncates toward zero into 64 bits and keeps the low 32. Values a 64-bit integer cannot hold
// (NaN, out of range) would be undefined to convert, so they saturate instead.
std::uint32_t truncateToLow32(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double limit = 9223372036854775807.0;
    std::int64_t whole = 0;
    if (value >= limit)
        whole = INT64_MAX;
    else if (value <= -limit)
        whole = INT64_MIN;
    else
        whole = static_cast<std::int64_t>(value);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(whole));
}

// A time register holds 16 bits; the record keeps it sign-widened, so 0x8000-0xffff must be
// taken back as the unsigned tick count it is before converting.
int registerTicksToMicroseconds(int field)
{
    const auto ticks = static_cast<std::uint16_t>(field);
    return static_cast<int>(truncateToLow32(ticks * microsecondsPerTick));
}

} // namespace

void Receiver::setRegister(unsigned int reg, short value)
{
    switch (reg) {
    case 0:
        scale = value;
        break;
    case 1:
        offset = value;
        break;
    case 2:
        pulseWidth = value;
        break;
    case 3:
        deadTime = value;
        break;
    default:
        break;
    }
}

void Receiver::setSensor(unsigned char reg, short value)
{
    int* const sensors[] = {&sensor0, &sensor1, &sensor2, &sensor3};
    if (reg < 4)
        *sensors[reg] = value;
}

void Receiver::setSensorAverage(unsigned char reg, short value)
{
    int* const averages[] = {&sensor0avg, &sensor1avg, &sensor2avg, &sensor3avg};
    if (reg < 4)
        *averages[reg] = value;
}

void Receiver::makeReadRegisterFrame(std::vector<unsigned char>& frame, unsigned char reg)
{
    makeFrame(frame, address, ReadRegister, reg, 0);
}

void Receiver::makeReadSensorFrame(std::vector<unsigned char>& frame, unsigned char reg)
{
    makeFrame(frame, address, ReadSensor, reg, 0);
}

void Receiver::makeReadAverageFrame(std::vector<unsigned char>& frame, unsigned char reg)
{
    makeFrame(frame, address, ReadAverage, reg, 0);
}

void Receiver::makeWriteRegisterFrame(std::vector<unsigned char>& frame, unsigned char reg,
                                      int value)
{
    makeFrame(frame, address, WriteRegister, reg, value);
}

int Receiver::pulseWidthMicroseconds() const
{
    return registerTicksToMicroseconds(pulseWidth);
}

int Receiver::deadTimeMicroseconds() const
{
    return registerTicksToMicroseconds(deadTime);
}

bool byteToHex(std::string& out, unsigned char value)
{
    try {
        std::ostringstream stream;
        stream << std::hex << std::nouppercase << std::setw(2) << std::setfill('0')
               << static_cast<unsigned int>(value);
        if (!stream)
            return false;
        out += stream.str();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool encodeFrame(std::string& text, const std::vector<unsigned char>& frame)
{
    text.clear();
    text += '<';
    unsigned char check = 0;
    bool ok = true;
    for (const unsigned char byte : frame) {
        if (!byteToHex(text, byte)) {
            text += "--";
            ok = false;
        }
        check ^= byte;
    }
    if (!byteToHex(text, check)) {
        text += "--";
        ok = false;
    }
    text += '>';
    return ok;
}

std::string responseField(const std::vector<unsigned char>& response, unsigned int pos,
                          unsigned int count)
{
    if (response.size() < static_cast<std::size_t>(pos) + count)
        return std::string();
    return std::string(response.begin() + pos, response.begin() + pos + count);
}

unsigned short hexField(const std::vector<unsigned char>& response, unsigned int pos,
                        unsigned int count)
{
    return static_cast<unsigned short>(
        kesto::KStringUtil::hexToUInt(responseField(response, pos, count)) & 0xffffu);
}

unsigned int leadByte(const std::vector<unsigned char>& response)
{
    if (response.size() < usableResponseLength)
        return 0;
    return kesto::KStringUtil::hexToUInt(responseField(response, 1, 2));
}

double ticksToMicroseconds(unsigned int ticks)
{
    return truncateToLow32(ticks * microsecondsPerTick);
}

int microsecondsToTicks(double microseconds)
{
    return static_cast<int>(truncateToLow32(microseconds / microsecondsPerTick));
}
