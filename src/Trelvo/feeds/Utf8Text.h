#pragma once

#include <cstddef>
#include <string_view>

namespace trelvo {

// UTF-8 as the feeds' formats demand it (JSON, Prometheus label values, MQTT topics).
class Utf8Text
{
public:
    // The length of the UTF-8 character at text[at] (1 for ASCII), or 0 where the bytes are no
    // character: a stray continuation byte, an overlong form, a surrogate, a code point past
    // U+10FFFF, a sequence cut short.
    static std::size_t sequenceLength(std::string_view text, std::size_t at);
    static bool isValid(std::string_view text);
};

} // namespace trelvo
