#pragma once

#include <Trelvo/feeds/LatestMessages.h>
#include <Trelvo/feeds/MqttTopics.h>
#include <string>
#include <vector>

namespace trelvo {

// Home Assistant's discovery messages for one unit: a sensor entity per number of its report,
// grouped as one device per unit, available while the logger and the unit are both online;
// entities of a field's former name are taken back.
// Names, units and kinds come from the fields of a report: counters only grow, configuration
// registers are diagnostics, times in microseconds are durations.
class HomeAssistantDiscovery
{
public:
    static std::vector<LatestMessages::Message> unitMessages(const MqttTopics& topics,
                                                             const std::string& station,
                                                             const std::string& port,
                                                             unsigned int unit);
    // The same topics with empty payloads: retained, they take a vanished unit's entities
    // out of Home Assistant.
    static std::vector<LatestMessages::Message>
    unitRemoval(const std::string& station, const std::string& port, unsigned int unit);
    // text as an identifier Home Assistant takes in a topic: letters, digits and '-' kept, any
    // other byte as _xx, so that two names never share one.
    static std::string identifier(const std::string& text);
};

} // namespace trelvo
