// Response decoding takes any delivery; request frames encode any bytes and decode back.
#include "FuzzCheck.h"

#include <Trelvo/receiver/Receiver.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <kesto/KStringUtil.h>
#include <string>
#include <vector>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1; // frames are written in lower case only
}

void checkFrameText(const std::vector<unsigned char>& frame)
{
    std::string text;
    fuzzCheck(encodeFrame(text, frame), "every byte encodes");
    fuzzCheck(text.size() == 2 * frame.size() + 4 && text.front() == '<' && text.back() == '>',
              "frame text is <, two digits a byte and the check byte, >");
    unsigned char check = 0;
    for (std::size_t i = 0; i <= frame.size(); ++i) {
        const int high = hexDigit(text[1 + 2 * i]);
        const int low = hexDigit(text[2 + 2 * i]);
        fuzzCheck(high >= 0 && low >= 0, "frame digits are lower-case hex");
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (i < frame.size()) {
            fuzzCheck(byte == frame[i], "frame bytes decode back");
            check ^= byte;
        } else {
            fuzzCheck(byte == check, "the last byte is the XOR of the others");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<unsigned char> response(data, data + size);

    const std::string lead(response.begin() + std::min<std::size_t>(1, size),
                           response.begin() + std::min<std::size_t>(3, size));
    const unsigned int expectedLead = size >= 16 ? kesto::KStringUtil::hexToUInt(lead) : 0;
    fuzzCheck(leadByte(response) == expectedLead, "lead byte of a usable response only");
    fuzzCheck(leadByte(response) <= 0xff, "a lead byte fits a byte");

    const unsigned int positions = static_cast<unsigned int>(std::min<std::size_t>(size + 2, 40));
    for (unsigned int pos = 0; pos < positions; ++pos) {
        for (unsigned int count = 0; count <= 6; ++count) {
            const std::string field = responseField(response, pos, count);
            if (pos + count <= size)
                fuzzCheck(field ==
                              std::string(response.begin() + pos, response.begin() + pos + count),
                          "a field is the characters at its place");
            else
                fuzzCheck(field.empty(), "a field beyond the response is empty");
            fuzzCheck(hexField(response, pos, count) ==
                          (kesto::KStringUtil::hexToUInt(field) & 0xffffu),
                      "hexField is the field's hex value cut to 16 bits");
        }
    }
    // Far beyond the end, where pos + count could wrap around.
    fuzzCheck(responseField(response, 0xffffffffu, 4).empty(), "no field past the end");
    fuzzCheck(responseField(response, 4, 0xfffffffeu).empty(), "no field longer than the text");

    checkFrameText(std::vector<unsigned char>(response.begin(),
                                              response.begin() + std::min<std::size_t>(size, 64)));

    // Tick conversions take any number, NaN and infinities included, without undefined casts.
    if (size >= sizeof(double)) {
        double microseconds = 0;
        std::memcpy(&microseconds, data, sizeof microseconds);
        static_cast<void>(microsecondsToTicks(microseconds));
        std::uint32_t ticks = 0;
        std::memcpy(&ticks, data, sizeof ticks);
        static_cast<void>(ticksToMicroseconds(ticks));
    }
    return 0;
}
