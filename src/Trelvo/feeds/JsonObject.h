#pragma once

#include <string>

namespace trelvo {

// A JSON object written member by member. Text is escaped so that any name a plant gives
// (quotes, control characters, bytes that are not UTF-8) still makes valid JSON.
class JsonObject
{
public:
    JsonObject& text(const std::string& name, const std::string& value);
    JsonObject& number(const std::string& name, long long value);
    JsonObject& flag(const std::string& name, bool value);
    // A value already written as JSON: an object or an array.
    JsonObject& raw(const std::string& name, const std::string& json);
    std::string str() const { return body_ + "}"; }

    // value as a JSON string, quotes included; a byte that is not part of valid UTF-8 becomes
    // U+FFFD.
    static std::string quoted(const std::string& value);

private:
    JsonObject& member(const std::string& name, const std::string& json);

    std::string body_ = "{";
};

} // namespace trelvo
