/*
 * Turns the line's events into retained messages left in messages_, which the publisher made in
 * linesOpen() sends from its own thread. A report puts its JSON on the unit's topic. A unit's
 * online state is published only when it changes, as tracked in online_. With discovery on,
 * announcements and removals follow each port's found unit count, kept in announced_. Broker
 * events wait in the publisher until storeState() or ending() drains them to told_ on the caller's
 * thread.
 */
#include <Trelvo/feeds/HomeAssistantDiscovery.h>
#include <Trelvo/feeds/MqttFeed.h>
#include <Trelvo/feeds/ReadingJson.h>

namespace trelvo {

MqttFeed::MqttFeed(const Options& options, const std::string& station,
                   std::function<void(const BrokerEvent&)> told)
    : options_(options), topics_(options.broker.prefix, station), station_(station),
      discovery_(options.discovery), told_(std::move(told))
{}

namespace {

// The highest unit address: its topics are the longest of a line.
constexpr unsigned int highestUnit = 255;
// MQTT gives a topic's length in two bytes, so 65535 is the most it can encode.
constexpr std::size_t longestTopic = 65535;

} // namespace

std::string MqttFeed::topicLengthProblem(const Options& options, const std::string& station,
                                         const std::vector<std::string>& ports)
{
    const MqttTopics topics(options.broker.prefix, station);
    // The status topic is the starting guess. For each port, only the highest unit's topics are
    // checked, since they are the longest. The reason quotes just the first 40 characters of the
    // topic.
    std::string longest = topics.status();
    const auto consider = [&longest](const std::string& topic) {
        if (topic.size() > longest.size())
            longest = topic;
    };
    for (const std::string& port : ports) {
        consider(topics.online(port, highestUnit));
        if (options.discovery)
            for (const LatestMessages::Message& message :
                 HomeAssistantDiscovery::unitMessages(topics, station, port, highestUnit))
                consider(message.topic);
    }
    if (longest.size() <= longestTopic)
        return {};
    return "the topic " + longest.substr(0, 40) + "... would be " + std::to_string(longest.size()) +
           " bytes long, and a broker takes at most " + std::to_string(longestTopic);
}

void MqttFeed::linesOpen()
{
    // Only the first call creates the publisher, which starts its thread at once; any later call
    // does nothing.
    if (!publisher_)
        publisher_ = std::make_unique<MqttPublisher>(
            MqttPublisher::Settings{options_.broker, options_.caFile, topics_.status()}, messages_);
}

void MqttFeed::lineSearched(const std::string& port, unsigned int units)
{
    // A search that went unanswered says nothing of which units are there.
    if (!discovery_ || units == 0)
        return;
    // The first search of a port default-creates a count of 0. If 3 units are announced and a
    // search finds 5, units 4 and 5 are announced; if a later search finds 2, units 3 to 5 are
    // removed.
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
    // A unit's first state is always published; after that, only a change is.
    const auto [known, added] = online_.try_emplace({port, unit}, online);
    if (!added && known->second == online)
        return;
    known->second = online;
    messages_.put(topics_.online(port, unit), online ? "true" : "false");
}

void MqttFeed::storeState(const StoreState&)
{
    // The state itself is unused; this call only serves as a point to pass on broker events.
    tell();
}

bool MqttFeed::ending(std::chrono::steady_clock::time_point deadline)
{
    // With no publisher, nothing waits to be sent, so the end counts as reached.
    if (!publisher_)
        return true;
    // This waits for the publisher's thread until the deadline. The events it noted while ending,
    // such as a failed flush, are drained right after.
    const bool ended = publisher_->end(deadline);
    tell();
    return ended;
}

void MqttFeed::tell()
{
    if (!publisher_)
        return;
    // takeEvents() empties the queue under its lock and returns it, so told_ runs without holding
    // that lock.
    for (const BrokerEvent& event : publisher_->takeEvents())
        told_(event);
}

} // namespace trelvo
