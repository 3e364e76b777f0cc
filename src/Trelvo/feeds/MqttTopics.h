#pragma once

#include <string>

namespace trelvo {

// Where a logger's messages go: <prefix>/<station>/status for the logger,
// <prefix>/<station>/<port>/<unit> for a unit's report and .../<unit>/online for its state.
// The port is a level of its own, '/' (and the wildcards) turned into '_'; the prefix and the
// station are taken as given, or refused, since a subscriber must find them where it was told.
class MqttTopics
{
public:
    MqttTopics(std::string prefix, std::string station);

    std::string status() const { return base_ + "/status"; }
    std::string unit(const std::string& port, unsigned int unit) const;
    std::string online(const std::string& port, unsigned int unit) const;

    // Why the prefix cannot begin a topic (a wildcard, an empty level, a leading '$', a control
    // character, text that is not UTF-8); empty when it can.
    static std::string prefixProblem(const std::string& prefix);
    // The same for a station name, which is one level: a '/' is refused too.
    static std::string stationProblem(const std::string& station);
    static std::string portLevel(const std::string& port);

private:
    std::string base_;
};

} // namespace trelvo
