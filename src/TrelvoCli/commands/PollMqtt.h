#pragma once

#include <Trelvo/feeds/PlantFeed.h>
#include <TrelvoCli/commandline/ExitCode.h>
#include <TrelvoCli/commandline/PollOptions.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trelvocli {

// poll's broker feed (--mqtt, --mqtt-ca, --mqtt-discovery): read from the command line and
// its broker's changes worded on stderr, once per change.
class PollMqtt
{
public:
    // Adds the feed to feeds; Usage, said on stderr, for options that do not fit and what no
    // broker could ever take (a topic too long for these ports, a CA file that holds no
    // certificate). A broker that is
    // away is no reason not to start: the feed waits for it. brokerUp hears whether the broker is
    // connected at each change, on the line's thread.
    static ExitCode open(const MqttRequest& request, const std::string& station,
                         const std::vector<std::string>& ports,
                         std::vector<std::unique_ptr<trelvo::PlantFeed>>& feeds,
                         std::function<void(bool)> brokerUp);
};

} // namespace trelvocli
