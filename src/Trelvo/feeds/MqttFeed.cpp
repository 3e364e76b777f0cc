#include <Trelvo/feeds/HomeAssistantDiscovery.h>
#include <Trelvo/feeds/MqttFeed.h>
#include <Trelvo/feeds/ReadingJson.h>

namespace trelvo {

MqttFeed::MqttFeed(const Options& options, const std::string& station,
                   std::function<void(const BrokerEvent&)> told)
    : topics_(options.broker.prefix, station), station_(station), discovery_(options.discovery),
      told_(std::move(told)),
      publisher_(std::make_unique<MqttPublisher>(
          MqttPublisher::Settings{options.broker, options.caFile, topics_.status()}, messages_))
{}

void MqttFeed::unitReported(const UnitReading& reading)
{
    const bool known = online_.count({reading.port, reading.unit}) > 0;
    if (discovery_ && !known)
        for (LatestMessages::Message& message :
             HomeAssistantDiscovery::unitMessages(topics_, station_, reading.port, reading.unit))
            messages_.put(message.topic, std::move(message.payload));
    messages_.put(topics_.unit(reading.port, reading.unit), ReadingJson::of(reading));
    setOnline(reading.port, reading.unit, reading.link.online);
}

void MqttFeed::unitSilent(const std::string& port, unsigned int unit, const UnitLink& link)
{
    setOnline(port, unit, link.online);
}

void MqttFeed::setOnline(const std::string& port, unsigned int unit, bool online)
{
    const auto [known, added] = online_.try_emplace({port, unit}, online);
    if (!added && known->second == online)
        return;
    known->second = online;
    messages_.put(topics_.online(port, unit), online ? "true" : "false");
}

void MqttFeed::storeState(const StoreState&)
{
    tell();
}

bool MqttFeed::ending(std::chrono::steady_clock::time_point deadline)
{
    const bool ended = publisher_->end(deadline);
    tell();
    return ended;
}

void MqttFeed::tell()
{
    for (const BrokerEvent& event : publisher_->takeEvents())
        told_(event);
}

} // namespace trelvo
