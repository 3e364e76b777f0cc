/*
 * Builds topic names on a base of "<prefix>/<station>" and checks a prefix or station before it is
 * used. Ports are never refused: portLevel rewrites them into one valid level instead.
 */
#include <Trelvo/feeds/MqttTopics.h>
#include <mosquitto.h>

namespace trelvo {

namespace {

bool isControl(char c)
{
    // Bytes below 0x20 and DEL count as control. The cast to unsigned char keeps UTF-8 bytes above
    // 0x7f, negative as a plain char, from counting as control.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

std::string levelsProblem(const std::string& text)
{
    for (const char c : text) {
        if (c == '+' || c == '#')
            return "holds the wildcard '" + std::string(1, c) + "'";
        if (isControl(c))
            return "holds a control character";
    }
    // The text is checked as a whole, after the per-byte scan, so a wildcard or control character
    // is reported before bad UTF-8.
    if (mosquitto_validate_utf8(text.c_str(), static_cast<int>(text.size())) != MOSQ_ERR_SUCCESS)
        return "is not UTF-8 text";
    // An empty text, a leading or trailing '/', or a "//" inside each leaves a level empty. For
    // example, "plant//a" and "plant/" are both refused.
    if (text.empty() || text.front() == '/' || text.back() == '/' ||
        text.find("//") != std::string::npos)
        return "has an empty level";
    return {};
}

} // namespace

// Prefix "plant" and station "s1" give the base "plant/s1", so unit("ttyUSB0", 3) is
// "plant/s1/ttyUSB0/3".
MqttTopics::MqttTopics(std::string prefix, std::string station)
    : base_(std::move(prefix) + "/" + std::move(station))
{}

std::string MqttTopics::unit(const std::string& port, unsigned int unit) const
{
    return base_ + "/" + portLevel(port) + "/" + std::to_string(unit);
}

std::string MqttTopics::online(const std::string& port, unsigned int unit) const
{
    return this->unit(port, unit) + "/online";
}

std::string MqttTopics::prefixProblem(const std::string& prefix)
{
    // Brokers keep topics that begin with '$' to themselves.
    if (!prefix.empty() && prefix.front() == '$')
        return "begins with '$'";
    return levelsProblem(prefix);
}

std::string MqttTopics::stationProblem(const std::string& station)
{
    if (station.find('/') != std::string::npos)
        return "holds a '/'";
    return levelsProblem(station);
}

std::string MqttTopics::portLevel(const std::string& port)
{
    // Each offending byte becomes '_' in place, so "/dev/ttyUSB0" gives "_dev_ttyUSB0" and keeps
    // its length.
    std::string level = port;
    for (char& c : level)
        if (c == '/' || c == '+' || c == '#' || isControl(c))
            c = '_';
    // A port named nothing at all (the stored port) still needs a level.
    return level.empty() ? "_" : level;
}

} // namespace trelvo
