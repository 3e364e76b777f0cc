/*
 * Checks poll's --mqtt options before any line is used and, when they fit, adds one broker feed to
 * feeds. open parses the URL, may take the password from the environment, then checks the CA file,
 * the station as a topic level and the topic lengths in turn. The first check that fails is told
 * on stderr and returns Usage, and nothing is added. The feed's callback words each broker event
 * through tellBroker and passes every event except Dropped to brokerUp as connected or not.
 */
#include <Trelvo/feeds/MqttFeed.h>
#include <TrelvoCli/commands/PollMqtt.h>
#include <TrelvoCli/output/JournalPriorities.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <cstdlib>
#include <iostream>

namespace trelvocli {

namespace {

using trelvo::BrokerEvent;

// Writes one stderr line per broker event: a notice for a connection and a warning otherwise.
// event.again tells a reconnection from the first connection.
void tellBroker(const BrokerEvent& event, const std::string& shown)
{
    switch (event.kind) {
    case BrokerEvent::Kind::Connected:
        std::cerr << JournalPriorities::notice() << "trelvo-cli: "
                  << (event.again ? "the broker " + shown +
                                        " is back; every unit's latest report goes out again\n"
                                  : "publishing to the broker " + shown + "\n");
        break;
    case BrokerEvent::Kind::Unreachable:
        std::cerr << JournalPriorities::warning() << "trelvo-cli: cannot reach the broker " << shown
                  << " (" << event.reason
                  << "); trying again, each unit's newest report waits for it\n";
        break;
    case BrokerEvent::Kind::Refused:
        std::cerr << JournalPriorities::warning() << "trelvo-cli: the broker " << shown
                  << " refuses the logger (" << event.reason << "); trying again\n";
        break;
    case BrokerEvent::Kind::Dropped:
        std::cerr << JournalPriorities::warning() << "trelvo-cli: no message on the topic "
                  << TerminalText::escaped(event.topic) << " can go to the broker " << shown << " ("
                  << event.reason << "); they are left out\n";
        break;
    }
}

} // namespace

ExitCode PollMqtt::open(const MqttRequest& request, const std::string& station,
                        const std::vector<std::string>& ports,
                        std::vector<std::unique_ptr<trelvo::PlantFeed>>& feeds,
                        std::function<void(bool)> brokerUp)
{
    std::string error;
    // On failure, parse leaves its reason in error, which is shown after the option name.
    std::optional<trelvo::BrokerAddress> broker = trelvo::BrokerAddress::parse(request.url, error);
    if (!broker) {
        std::cerr << "trelvo-cli: --mqtt: " << error << '\n';
        return ExitCode::Usage;
    }
    // Any user can read a command line, but not another user's environment.
    if (const char* password = std::getenv("TRELVO_MQTT_PASSWORD");
        password != nullptr && !broker->user.empty() && !broker->password)
        broker->password = password;
    // Empty without --mqtt-ca; the checks below test request.caFile itself.
    const std::string caFile = request.caFile.value_or("");
    // A CA file given with a plain broker URL is refused rather than ignored.
    if (request.caFile && !broker->tls) {
        std::cerr << "trelvo-cli: --mqtt-ca is for a broker reached by TLS (mqtts://)\n";
        return ExitCode::Usage;
    }
    if (request.caFile) {
        // An empty problem means the file holds a CA certificate that can be loaded.
        if (const std::string problem = trelvo::MqttPublisher::caFileProblem(caFile);
            !problem.empty()) {
            std::cerr << "trelvo-cli: --mqtt-ca: " << TerminalText::escaped(caFile)
                      << " holds no CA certificate that can be loaded ("
                      << TerminalText::escaped(problem) << ")\n";
            return ExitCode::Usage;
        }
    }
    // Escaping the station would publish somewhere a subscriber was not told of.
    if (const std::string problem = trelvo::MqttTopics::stationProblem(station); !problem.empty()) {
        std::cerr << "trelvo-cli: --mqtt: the station name \"" << TerminalText::escaped(station)
                  << "\" is a topic level and " << problem << "; name the station with --station\n";
        return ExitCode::Usage;
    }
    const trelvo::MqttFeed::Options options{*broker, caFile, request.discovery};
    // Checked against every port name; the message asks to shorten the station, the topic prefix
    // or the port name.
    if (const std::string problem = trelvo::MqttFeed::topicLengthProblem(options, station, ports);
        !problem.empty()) {
        std::cerr << "trelvo-cli: --mqtt: " << TerminalText::escaped(problem)
                  << "; shorten the station name, the topic prefix or the port name\n";
        return ExitCode::Usage;
    }
    // Escaped once and captured by value, so the callback keeps its own copy of the text.
    const std::string shown = TerminalText::escaped(broker->shown());
    feeds.push_back(std::make_unique<trelvo::MqttFeed>(
        options, station, [shown, brokerUp](const BrokerEvent& event) {
            tellBroker(event, shown);
            // Dropped concerns one topic's messages, not the connection, so brokerUp is not told
            // of it.
            if (event.kind != BrokerEvent::Kind::Dropped)
                brokerUp(event.kind == BrokerEvent::Kind::Connected);
        }));
    // The caller starts from not connected; only a Connected event turns it to true.
    brokerUp(false);
    return ExitCode::Success;
}

} // namespace trelvocli
