#include <Trelvo/feeds/HomeAssistantDiscovery.h>
#include <Trelvo/feeds/JsonObject.h>
#include <Trelvo/readings/ReadingFields.h>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace trelvo {

namespace {

std::string availability(const std::string& topic, const char* available, const char* notAvailable)
{
    return JsonObject()
        .text("topic", topic)
        .text("payload_available", available)
        .text("payload_not_available", notAvailable)
        .str();
}

bool inMicroseconds(const char* field)
{
    return std::strcmp(field, "pulseWidth") == 0 || std::strcmp(field, "deadTime") == 0;
}

} // namespace

std::string HomeAssistantDiscovery::identifier(const std::string& text)
{
    std::string id;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            id += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "_%02x", static_cast<unsigned char>(c));
            id += escaped;
        }
    }
    return id;
}

std::vector<LatestMessages::Message>
HomeAssistantDiscovery::unitMessages(const MqttTopics& topics, const std::string& station,
                                     const std::string& port, unsigned int unit)
{
    const std::string device =
        "trelvo_" + identifier(station) + "_" + identifier(port) + "_" + std::to_string(unit);
    const std::string deviceJson =
        JsonObject()
            .raw("identifiers", "[" + JsonObject::quoted(device) + "]")
            .text("name", station + " " + port + " unit " + std::to_string(unit))
            .text("model", "Ovix receiver unit")
            .str();
    const std::string available = "[" + availability(topics.status(), "online", "offline") + "," +
                                  availability(topics.online(port, unit), "true", "false") + "]";
    std::vector<LatestMessages::Message> messages;
    for (const ReadingFields::Field& field : ReadingFields::all()) {
        if (field.kind != ReadingFields::Kind::Number || std::strcmp(field.name, "unit") == 0)
            continue;
        const std::string id = device + "_" + field.name;
        JsonObject config;
        config.text("name", field.name)
            .text("unique_id", id)
            .text("state_topic", topics.unit(port, unit))
            .text("value_template", std::string("{{ value_json.") + field.name + " }}")
            .text("state_class", "measurement")
            .raw("availability", available)
            .text("availability_mode", "all")
            .raw("device", deviceJson);
        if (inMicroseconds(field.name))
            config.text("unit_of_measurement", "\xc2\xb5s");
        messages.push_back({"homeassistant/sensor/" + id + "/config", config.str()});
    }
    return messages;
}

} // namespace trelvo
