/*
 * Builds the retained Home Assistant discovery messages that announce, and later take back, one
 * sensor entity per integer field of a unit's report other than identity fields. unitMessages
 * gives each unit one device id made from the escaped station and port names and the unit number.
 * It points every entity's state at the unit's topic, with a template that picks the field's JSON
 * member. unitRemoval rebuilds the same config topics with empty payloads, and availability hangs
 * on two topics at once: the logger's status and the unit's online flag.
 */
#include <Trelvo/feeds/HomeAssistantDiscovery.h>
#include <Trelvo/feeds/JsonObject.h>
#include <Trelvo/readings/ReadingFields.h>
#include <TrelvoVersion.h>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace trelvo {

namespace {

using Fields = ReadingFields;

// One entry of the availability list: the topic to watch and the two payloads that mean up and
// down on it.
std::string availability(const std::string& topic, const char* available, const char* notAvailable)
{
    return JsonObject()
        .text("topic", topic)
        .text("payload_available", available)
        .text("payload_not_available", notAvailable)
        .str();
}

// The numbers of a report that are an entity of their own; the unit is the device itself.
bool announced(const Fields::Field& field)
{
    return field.type == Fields::Type::Integer && field.role != Fields::Role::Identity;
}

// Escaping both names keeps the id to letters, digits, '-' and '_'; for station "plant", port
// "/dev/ttyUSB0" and unit 2 it is trelvo_plant__2fdev_2fttyUSB0_2.
std::string deviceId(const std::string& station, const std::string& port, unsigned int unit)
{
    return "trelvo_" + HomeAssistantDiscovery::identifier(station) + "_" +
           HomeAssistantDiscovery::identifier(port) + "_" + std::to_string(unit);
}

std::string configTopic(const std::string& entity)
{
    return "homeassistant/sensor/" + entity + "/config";
}

// The entity's kind as Home Assistant's sensor schema has it.
void describe(JsonObject& config, const Fields::Field& field)
{
    // Counters take total_increasing so that a drop reads as a reset rather than a negative
    // change; every other number is a plain measurement.
    config.text("state_class",
                field.role == Fields::Role::Counter ? "total_increasing" : "measurement");
    if (field.role == Fields::Role::Configuration)
        config.text("entity_category", "diagnostic");
    switch (field.unit) {
    case Fields::Unit::Microseconds:
        // The duration class takes the micro sign as U+03BC only.
        config.text("device_class", "duration").text("unit_of_measurement", "\xce\xbcs");
        break;
    case Fields::Unit::Ticks:
        config.text("unit_of_measurement", "ticks");
        break;
    case Fields::Unit::None:
    case Fields::Unit::Count:
        break;
    }
}

} // namespace

std::string HomeAssistantDiscovery::identifier(const std::string& text)
{
    std::string id;
    for (const char c : text) {
        // '_' is not kept, so it is escaped too, as _5f; an underscore in the result can then only
        // start an escape, which is what keeps two different names apart. Example: "COM 3" becomes
        // COM_203.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-') {
            id += c;
        } else {
            char escaped[4];
            // Four bytes hold '_', two hex digits and the terminator.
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
    const std::string device = deviceId(station, port, unit);
    const std::string deviceJson =
        JsonObject()
            .raw("identifiers", "[" + JsonObject::quoted(device) + "]")
            .text("name", station + " " + port + " unit " + std::to_string(unit))
            .text("manufacturer", "Ovix")
            .text("model", "Ovix receiver unit")
            .text("sw_version", TRELVO_VERSION)
            .str();
    // With availability_mode all, an entity is available only while the status topic says online
    // and the unit's own topic says true.
    const std::string available = "[" + availability(topics.status(), "online", "offline") + "," +
                                  availability(topics.online(port, unit), "true", "false") + "]";
    std::vector<LatestMessages::Message> messages;
    for (const Fields::Field& field : Fields::all()) {
        if (!announced(field))
            continue;
        // The unique id and the config topic are both the device id plus the field name, the same
        // string unitRemoval builds.
        const std::string id = device + "_" + field.name;
        JsonObject config;
        config.text("name", field.label)
            .text("unique_id", id)
            .text("state_topic", topics.unit(port, unit))
            .text("value_template", std::string("{{ value_json.") + field.name + " }}")
            .raw("availability", available)
            .text("availability_mode", "all")
            .raw("device", deviceJson);
        describe(config, field);
        // Discovery config goes on its own topic per entity; an empty payload on such a topic
        // takes the entity away, as the formerName step below relies on.
        messages.push_back({configTopic(id), config.str()});
        // The entity an earlier version announced under the field's former name goes, so
        // that an upgraded logger leaves no stale twin in Home Assistant.
        if (field.formerName && std::strcmp(field.formerName, field.name) != 0)
            messages.push_back({configTopic(device + "_" + field.formerName), ""});
    }
    return messages;
}

std::vector<LatestMessages::Message> HomeAssistantDiscovery::unitRemoval(const std::string& station,
                                                                         const std::string& port,
                                                                         unsigned int unit)
{
    std::vector<LatestMessages::Message> messages;
    // Same filter and same device id as unitMessages, so each topic here is one that unitMessages
    // announced under the field's current name.
    for (const Fields::Field& field : Fields::all())
        if (announced(field))
            messages.push_back({configTopic(deviceId(station, port, unit) + "_" + field.name), ""});
    return messages;
}

} // namespace trelvo
