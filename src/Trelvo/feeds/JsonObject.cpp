#include <Trelvo/feeds/JsonObject.h>
#include <cstdio>

namespace trelvo {

namespace {

// The length of the valid UTF-8 sequence at text[at], or 0 when it is not one (overlong
// forms, surrogates and code points past U+10FFFF included).
std::size_t utf8Length(const std::string& text, std::size_t at)
{
    const auto byte = [&text](std::size_t index) {
        return static_cast<unsigned char>(text[index]);
    };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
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
        return 0;
    }
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t index = at + 2; index < at + length; ++index)
        if (byte(index) < 0x80 || byte(index) > 0xbf)
            return 0;
    return length;
}

} // namespace

std::string JsonObject::quoted(const std::string& value)
{
    std::string json = "\"";
    for (std::size_t at = 0; at < value.size();) {
        const unsigned char c = static_cast<unsigned char>(value[at]);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char escaped[7];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else if (c >= 0x80) {
            const std::size_t length = utf8Length(value, at);
            json += length == 0 ? std::string("\\ufffd") : value.substr(at, length);
            at += length == 0 ? 1 : length;
            continue;
        } else {
            json += static_cast<char>(c);
        }
        ++at;
    }
    return json + '"';
}

JsonObject& JsonObject::member(const std::string& name, const std::string& json)
{
    if (body_.size() > 1)
        body_ += ',';
    body_ += quoted(name) + ':' + json;
    return *this;
}

JsonObject& JsonObject::text(const std::string& name, const std::string& value)
{
    return member(name, quoted(value));
}

JsonObject& JsonObject::number(const std::string& name, long long value)
{
    return member(name, std::to_string(value));
}

JsonObject& JsonObject::flag(const std::string& name, bool value)
{
    return member(name, value ? "true" : "false");
}

JsonObject& JsonObject::raw(const std::string& name, const std::string& json)
{
    return member(name, json);
}

} // namespace trelvo
