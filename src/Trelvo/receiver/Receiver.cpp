/*
 * Builds the text frames sent to receiver units and reads the answers back. A request is six
 * bytes: lead 0x00, address, command, register, and a 16-bit value. encodeFrame writes those bytes
 * plus an XOR check byte as lower-case hex between "<" and ">", which makes 16 characters. On the
 * way back, frameBytes decodes 16 characters into seven bytes, and judgeFrame checks them against
 * the request. findAnswer scans a delivery for the first frame that passes, and holdsWholeFrame
 * tells whether enough input has come in to look. Receiver's setters store read-back values by
 * register number.
 */
#include <Trelvo/receiver/Receiver.h>
#include <algorithm>
#include <iomanip>
#include <kesto/KStringUtil.h>
#include <sstream>

namespace {

// The lead byte of a request is always 0x00. Only the low 16 bits of value are sent, high byte
// first, so 0x1234 gives bytes 0x12 and 0x34, and -1 gives 0xff 0xff.
void makeFrame(std::vector<unsigned char>& frame, unsigned char address, ReceiverCommand command,
               unsigned char reg, int value)
{
    // The caller's vector is reused, so it is emptied first or old bytes would stay in front of
    // the new frame.
    frame.clear();
    frame.push_back(0x00);
    frame.push_back(address);
    frame.push_back(command);
    frame.push_back(reg);
    frame.push_back(static_cast<unsigned char>((value >> 8) & 0xff));
    frame.push_back(static_cast<unsigned char>(value & 0xff));
}

// Accepts upper- and lower-case digits; -1 tells frameBytes the character is not hex, which makes
// the frame malformed.
int hexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::vector<unsigned char>> frameBytes(const std::vector<unsigned char>& text,
                                                     std::size_t from)
{
    // The size test comes first, so the two delimiter reads never go past the end of text.
    if (from + frameTextLength > text.size() || text[from] != '<' ||
        text[from + frameTextLength - 1] != '>')
        return std::nullopt;
    std::vector<unsigned char> bytes;
    // With from = 0, at takes 1, 3, … 13, so seven pairs are read and character 15, the ">", is
    // never decoded.
    for (std::size_t at = from + 1; at + 1 < from + frameTextLength; at += 2) {
        const int high = hexDigitValue(text[at]);
        const int low = hexDigitValue(text[at + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return bytes;
}

// A negative short stays negative in the int member it is stored in.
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

// The pointer table maps register numbers 0..3 to the members; any reg of 4 or more is ignored,
// just as setRegister ignores unknown registers.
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

// Read requests carry value 0; of the request builders, only makeWriteRegisterFrame fills the
// value bytes.
void Receiver::makeReadRegisterFrame(std::vector<unsigned char>& frame, unsigned char reg)
{
    makeFrame(frame, address, ReadRegisterCommand, reg, 0);
}

void Receiver::makeReadSensorFrame(std::vector<unsigned char>& frame, unsigned char reg)
{
    makeFrame(frame, address, ReadSensorCommand, reg, 0);
}

void Receiver::makeReadAverageFrame(std::vector<unsigned char>& frame, unsigned char reg)
{
    makeFrame(frame, address, ReadAverageCommand, reg, 0);
}

void Receiver::makeWriteRegisterFrame(std::vector<unsigned char>& frame, unsigned char reg,
                                      int value)
{
    makeFrame(frame, address, WriteRegisterCommand, reg, value);
}

int Receiver::pulseWidthMicroseconds() const
{
    return registerTicksToMicroseconds(pulseWidth);
}

int Receiver::deadTimeMicroseconds() const
{
    return registerTicksToMicroseconds(deadTime);
}

// Appends rather than replaces. The cast to unsigned int stops the stream printing the byte as a
// character, and setw/setfill pad 0x0a to "0a". A failed stream or an exception gives false and
// leaves out unchanged.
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

// Example: lead 00, address 01, command 01, register 00, value 00 00 gives check 0^1^1^0^0^0 = 00,
// so the text is "<00010100000000>", 16 characters.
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
        // The check byte folds in every byte, even one whose hex text failed, so "--" only marks
        // the text and does not change the check.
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
    // The sum is formed in size_t, so a large pos plus count does not wrap in unsigned int before
    // the comparison.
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

// A response shorter than 16 characters gives 0, the same as a zero lead byte, so callers cannot
// tell the two apart.
unsigned int leadByte(const std::vector<unsigned char>& response)
{
    if (response.size() < frameTextLength)
        return 0;
    return kesto::KStringUtil::hexToUInt(responseField(response, 1, 2));
}

// The rules are tested in the order of the FrameVerdict values, and the first one broken is
// returned. The check covers bytes 0 to 5 against byte 6.
FrameVerdict judgeFrame(const std::vector<unsigned char>& delivery, std::size_t from,
                        const std::vector<unsigned char>& requestFrame)
{
    const auto bytes = frameBytes(delivery, from);
    if (!bytes)
        return FrameVerdict::Malformed;
    unsigned char check = 0;
    for (std::size_t i = 0; i + 1 < bytes->size(); ++i)
        check ^= (*bytes)[i];
    if (check != bytes->back())
        return FrameVerdict::BadCheck;
    // Requests are built with lead 0x00, so this test also turns away the unit seeing its own
    // request echoed back on the line.
    if ((*bytes)[0] == 0)
        return FrameVerdict::ZeroLead;
    // The echo: bytes 1-3 of request and answer are address, command and register.
    const bool echoes =
        requestFrame.size() >= 4 &&
        std::equal(requestFrame.begin() + 1, requestFrame.begin() + 4, bytes->begin() + 1);
    return echoes ? FrameVerdict::Answer : FrameVerdict::WrongEcho;
}

// Tries every start offset one character at a time, so noise in front of the answer is skipped. A
// delivery shorter than 16 characters gives nothing.
std::optional<std::size_t> findAnswer(const std::vector<unsigned char>& delivery,
                                      const std::vector<unsigned char>& requestFrame)
{
    for (std::size_t from = 0; from + frameTextLength <= delivery.size(); ++from)
        if (judgeFrame(delivery, from, requestFrame) == FrameVerdict::Answer)
            return from;
    return std::nullopt;
}

bool holdsWholeFrame(const std::vector<unsigned char>& delivery)
{
    // Counted from the last "<": frames that start earlier were already found not to be the
    // answer, and a noise fragment before the real answer must not cut its arrival short.
    const auto start = std::find(delivery.rbegin(), delivery.rend(), '<');
    // Example: "xx<" followed by 15 characters puts the last "<" 15 places from the end; 15 + 1 =
    // 16, so the frame counts as whole.
    return start != delivery.rend() &&
           start - delivery.rbegin() + 1 >= static_cast<std::ptrdiff_t>(frameTextLength);
}
