/*
 * Escapes text into JSON strings and builds an object by appending members to a body that stays
 * open; str() adds the closing brace to a copy, so it can be called at any point without changing
 * the object.
 */
#include <Trelvo/feeds/JsonObject.h>
#include <Trelvo/feeds/Utf8Text.h>
#include <cstdio>

namespace trelvo {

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
            const std::size_t length = Utf8Text::sequenceLength(value, at);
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
    // The body is just "{" until the first member, so a comma goes only before the second and
    // later members.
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
