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

void MqttFeed::lineSearched(const std::string& port, unsigned int units)
{
    // A search that went unanswered says nothing of which units are there.
    if (!discovery_ || units == 0)
        return;
    unsigned int& announced = announced_[port];
    for (unsigned int unit = announced + 1; unit <= units; ++unit)
        putAll(HomeAssistantDiscovery::unitMessages(topics_, station_, port, unit));
    for (unsigned int unit = units + 1; unit <= announced; ++unit)
        putAll(HomeAssistantDiscovery::unitRemoval(station_, port, unit));
    announced = units;
}

void MqttFeed::putAll(std::vector<LatestMessages::Message> messages)
{
    for (LatestMessages::Message& message : messages)
        messages_.put(message.topic, std::move(message.payload));
}

void MqttFeed::unitReported(const UnitReading& reading)
{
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
