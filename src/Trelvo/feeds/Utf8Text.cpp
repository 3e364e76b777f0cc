/*
 * Validates UTF-8 one character at a time. sequenceLength takes the length from the lead byte and
 * the allowed range of the second byte; isValid steps through the text by those lengths and fails
 * at the first 0.
 */
#include <Trelvo/feeds/Utf8Text.h>

namespace trelvo {

std::size_t Utf8Text::sequenceLength(std::string_view text, std::size_t at)
{
    // There is no bounds check here: the caller must pass at < text.size(), and the length test
    // below guards the later bytes.
    const auto byte = [text](std::size_t index) {
        return static_cast<unsigned char>(text[index]);
    };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The default range for the second byte is 0x80–0xbf. Particular lead bytes narrow it to
    // refuse overlong forms, surrogates (lead 0xed) and code points past U+10FFFF (lead 0xf4).
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        // A stray continuation byte, the overlong leads 0xc0–0xc1, or 0xf5 and above.
        return 0;
    }
    // The length is tested before any byte is read. For example, "\xe2\x82" at 0 needs 3 bytes but
    // has 2, so it gives 0.
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t index = at + 2; index < at + length; ++index)
        if (byte(index) < 0x80 || byte(index) > 0xbf)
            return 0;
    return length;
}

bool Utf8Text::isValid(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

} // namespace trelvo
