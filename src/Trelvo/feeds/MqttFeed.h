#pragma once

#include <Trelvo/feeds/BrokerAddress.h>
#include <Trelvo/feeds/BrokerEvent.h>
#include <Trelvo/feeds/LatestMessages.h>
#include <Trelvo/feeds/MqttPublisher.h>
#include <Trelvo/feeds/MqttTopics.h>
#include <Trelvo/feeds/PlantFeed.h>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trelvo {

// A running poll on an MQTT broker: each unit's report as JSON on its own topic and its online
// state beside it, retained, so that a subscriber coming later sees every unit at once; the
// logger's own state on the status topic. The line only leaves messages; the publisher's
// thread sends them, the newest per topic when the broker is back.
class MqttFeed : public PlantFeed
{
public:
    struct Options
    {
        BrokerAddress broker;
        std::string caFile;
        // Home Assistant's discovery messages for every unit.
        bool discovery = false;
    };
    // told hears of each change of the broker's state, on the line's thread: at storeState()
    // and ending(). The broker is not reached before linesOpen().
    MqttFeed(const Options& options, const std::string& station,
             std::function<void(const BrokerEvent&)> told);

    // A broker takes no topic over 65,535 bytes: the longest topic this run could publish for
    // these ports, worded as a reason, when it is longer; empty when every topic fits.
    static std::string topicLengthProblem(const Options& options, const std::string& station,
                                          const std::vector<std::string>& ports);

    void linesOpen() override;
    void unitReported(const UnitReading& reading) override;
    void unitSilent(const std::string& port, unsigned int unit, const UnitLink& link) override;
    void lineSearched(const std::string& port, unsigned int units) override;
    void passEnded(const std::string&, std::chrono::duration<double>) override {}
    void lineUp(const std::string&, bool) override {}
    void storeState(const StoreState& state) override;
    bool ending(std::chrono::steady_clock::time_point deadline) override;

private:
    void setOnline(const std::string& port, unsigned int unit, bool online);
    void putAll(std::vector<LatestMessages::Message> messages);
    void tell();

    const Options options_;
    const MqttTopics topics_;
    const std::string station_;
    const bool discovery_;
    const std::function<void(const BrokerEvent&)> told_;
    std::map<std::pair<std::string, unsigned int>, bool> online_;
    // Per port, the units announced to Home Assistant: 1 to the count.
    std::map<std::string, unsigned int> announced_;
    LatestMessages messages_;
    // Last, so that its thread ends before the messages go; none before the lines are open.
    std::unique_ptr<MqttPublisher> publisher_;
};

} // namespace trelvo
