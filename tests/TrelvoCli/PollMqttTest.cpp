// poll --mqtt against a real mosquitto broker, followed by a real subscriber: what arrives,
// what stays retained, the logger's status and last will, a broker that restarts, and
// credentials that never reach stderr.
#include "CsvRows.h"
#include "Eventually.h"
#include "HttpGet.h"
#include "JsonMembers.h"
#include "LoopbackPort.h"
#include "MosquittoBroker.h"
#include "MqttSubscriber.h"
#include "PrometheusTools.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <Trelvo/feeds/BrokerAddress.h>
#include <Trelvo/feeds/HomeAssistantDiscovery.h>
#include <Trelvo/feeds/MqttFeed.h>
#include <Trelvo/feeds/MqttTopics.h>
#include <Trelvo/readings/ReadingFields.h>
#include <Trelvo/readings/TimeStamp.h>
#include <TrelvoCli/terminal/TerminalText.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <regex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string brokerUrl(const MosquittoBroker& broker, const std::string& prefix = "plant")
{
    return "mqtt://127.0.0.1:" + std::to_string(broker.port()) + "/" + prefix;
}

// Two ISO 8601 stamps, apart by how many seconds (a lot when either is not one).
double secondsApart(const std::string& a, const std::string& b)
{
    const auto first = trelvo::TimeStamp::parse(a);
    const auto second = trelvo::TimeStamp::parse(b);
    if (!first || !second)
        return 1e9;
    return std::abs(std::chrono::duration<double>(*first - *second).count());
}

// Each unit's last row of a poll CSV.
std::map<std::string, std::map<std::string, std::string>> lastRows(const std::string& csv)
{
    const std::vector<CsvRow> rows = csvRows(fileText(csv));
    std::map<std::string, std::map<std::string, std::string>> last;
    if (rows.empty())
        return last;
    const auto unit = static_cast<std::size_t>(std::find(rows[0].begin(), rows[0].end(), "unit") -
                                               rows[0].begin());
    for (std::size_t row = 1; row < rows.size(); ++row)
        for (std::size_t column = 0; column < rows[0].size(); ++column)
            last[rows[row].at(unit)][rows[0][column]] = rows[row][column];
    return last;
}

// A broker started as root reads its files as the user it then becomes.
void openToBroker(const std::string& path)
{
    std::filesystem::permissions(path,
                                 std::filesystem::perms::others_read |
                                     (std::filesystem::is_directory(path)
                                          ? std::filesystem::perms::others_exec
                                          : std::filesystem::perms::none),
                                 std::filesystem::perm_options::add);
}

// poll run on a thread of the test's, so that the test can act on the broker meanwhile and
// end the run with Ctrl-C.
class BackgroundPoll
{
public:
    explicit BackgroundPoll(std::vector<std::string> arguments)
        : thread_([this, arguments] {
              run_ = runCli(arguments, [this](pid_t child, const std::string& out) {
                  pid_ = child;
                  lines_ = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
              });
              done_ = true;
          })
    {}
    ~BackgroundPoll() { interrupt(); }
    // Ctrl-C, and the run's end awaited.
    const ChildRun& interrupt()
    {
        if (thread_.joinable()) {
            eventually([this] { return pid_ > 0 || done_; });
            if (!done_)
                ::kill(pid_, SIGINT);
            thread_.join();
        }
        return run_;
    }
    pid_t pid() const { return pid_; }
    // Lines the poll has written so far.
    std::size_t lines() const { return lines_; }

private:
    std::atomic<pid_t> pid_{0};
    std::atomic<std::size_t> lines_{0};
    std::atomic<bool> done_{false};
    ChildRun run_;
    std::thread thread_;
};

} // namespace

TEST(TrelvoCliMqtt, ReportsArriveAsJsonWithTheCsvValuesAndStayRetainedForLaterSubscribers)
{
    if (std::string(TRELVO_PYTHON3).empty())
        GTEST_SKIP() << "python3 reads the JSON";
    MosquittoBroker broker;
    SimulatedLine line(3);
    // A port name with a quote, a control character and a letter beyond ASCII.
    const std::string port = line.dataFolder() + "/line \"a\"\x01é";
    std::filesystem::create_symlink(line.device(), port);
    const std::string station = "north \"7\" é";
    const std::string csv = line.dataFolder() + "/poll.csv";
    const ChildRun poll = runCli({"poll", "--port", port, "--passes", "3", "--station", station,
                                  "--csv", csv, "--mqtt", brokerUrl(broker, "plant/test")});
    ASSERT_EQ(poll.exitCode, 0) << poll.err;
    EXPECT_EQ(poll.err, "trelvo-cli: publishing to the broker mqtt://127.0.0.1:" +
                            std::to_string(broker.port()) + "/plant/test\n");

    // Started after the logger ended: the retained messages are all it gets.
    MqttSubscriber subscriber(broker.port());
    const std::string level = trelvo::MqttTopics::portLevel(port);
    EXPECT_EQ(level.find_first_of("/\x01"), std::string::npos);
    const std::string unitBase = "plant/test/" + station + "/" + level + "/";
    ASSERT_TRUE(eventually(
        [&] {
            return subscriber.latest(unitBase + "3") &&
                   subscriber.latest("plant/test/" + station + "/status");
        },
        10s));
    EXPECT_EQ(subscriber.latest("plant/test/" + station + "/status"), "offline");
    const auto csvRowsOfUnits = lastRows(csv);
    const std::vector<std::string> names = trelvo::ReadingFields::names();
    for (const std::string unit : {"1", "2", "3"}) {
        SCOPED_TRACE("unit " + unit);
        EXPECT_EQ(subscriber.latest(unitBase + unit + "/online"), "true");
        const std::optional<std::string> payload = subscriber.latest(unitBase + unit);
        ASSERT_TRUE(payload);
        const std::optional<JsonMembers> json = jsonObject(*payload);
        ASSERT_TRUE(json) << *payload;
        std::vector<std::string> keys;
        for (const auto& member : *json)
            keys.push_back(member.first);
        std::vector<std::string> sortedNames = names;
        std::sort(sortedNames.begin(), sortedNames.end());
        EXPECT_EQ(keys, sortedNames);
        EXPECT_EQ(json->at("station"), station);
        EXPECT_EQ(json->at("port"), port);
        // The CSV row of the same report: the same values, times apart by the writing. The
        // station and port, quoted in the CSV, were held to the names given above.
        const auto& row = csvRowsOfUnits.at(unit);
        for (const auto& [name, value] : row) {
            SCOPED_TRACE(name);
            if (name == "station" || name == "port")
                continue;
            if (name == "time" || name == "lastSeen")
                EXPECT_LT(secondsApart(json->at(name), value), 1.0);
            else if (name == "online")
                EXPECT_EQ(json->at(name), value == "1" ? "true" : "false");
            else
                EXPECT_EQ(json->at(name), value);
        }
    }
}

TEST(TrelvoCliMqtt, StatusIsOnlineWhileTheLoggerRunsAndTheLastWillSaysOfflineWhenItIsKilled)
{
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker.port());
    SimulatedLine line(2, {}, true);
    const std::string status = "plant/north/status";
    bool killed = false;
    const ChildRun poll = runCli({"poll", "--port", line.device(), "--duration", "30", "--station",
                                  "north", "--csv", "-", "--mqtt", brokerUrl(broker)},
                                 [&](pid_t child, const std::string&) {
                                     if (!killed && subscriber.latest(status) == "online") {
                                         ::kill(child, SIGKILL);
                                         killed = true;
                                     }
                                 });
    ASSERT_TRUE(killed) << poll.err;
    EXPECT_FALSE(poll.hung);
    EXPECT_TRUE(eventually([&] { return subscriber.latest(status) == "offline"; }, 10s));
    EXPECT_EQ(subscriber.payloads(status), (std::vector<std::string>{"online", "offline"}));
}

TEST(TrelvoCliMqtt, AUnitThatFallsSilentTurnsOfflineOnItsOnlineTopic)
{
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker.port());
    SimulatedLine line(2, SimulatedLine::silentAfterFirstPass(2));
    const ChildRun poll =
        runCli({"poll", "--port", line.device(), "--passes", "3", "--timeout", "100", "--retries",
                "1", "--station", "north", "--mqtt", brokerUrl(broker)});
    EXPECT_EQ(poll.exitCode, 1) << poll.err;
    const std::string unit = "plant/north/" + trelvo::MqttTopics::portLevel(line.device()) + "/2";
    ASSERT_TRUE(eventually([&] { return subscriber.latest("plant/north/status") == "offline"; }));
    // Once per change; a "true" may have waited out the connection and given way to "false".
    const std::vector<std::string> states = subscriber.payloads(unit + "/online");
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "false");
    EXPECT_LE(states.size(), 2u);
    EXPECT_EQ(states.front(), states.size() == 2 ? "true" : "false");
    EXPECT_EQ(subscriber.latest("plant/north/" + trelvo::MqttTopics::portLevel(line.device()) +
                                "/1/online"),
              "false");
}

namespace {

unsigned long answersIn(const std::string& payload)
{
    std::smatch match;
    return std::regex_search(payload, match, std::regex("\"answers\":([0-9]+)"))
               ? std::stoul(match[1])
               : 0;
}

} // namespace

// A port whose name is no UTF-8 text makes unit topics that no broker takes: their messages
// are left out and said to be, once per topic, while the logger's status still goes out.
TEST(TrelvoCliMqtt, MessagesNoBrokerCanTakeAreLeftOutAndSaidToBe)
{
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker.port());
    SimulatedLine line(2);
    const std::string port = line.dataFolder() + "/line\xff";
    std::filesystem::create_symlink(line.device(), port);
    const ChildRun poll = runCli({"poll", "--port", port, "--passes", "3", "--station", "north",
                                  "--mqtt", brokerUrl(broker)});
    EXPECT_EQ(poll.exitCode, 0) << poll.err;
    const std::string units = "plant/north/" + trelvo::MqttTopics::portLevel(port) + "/";
    for (const std::string& topic :
         {units + "1", units + "1/online", units + "2", units + "2/online"}) {
        EXPECT_EQ(occurrences(poll.err, "trelvo-cli: no message on the topic " +
                                            trelvocli::TerminalText::escaped(topic) +
                                            " can go to the broker "),
                  1u)
            << topic << '\n'
            << poll.err;
    }
    EXPECT_EQ(occurrences(poll.err, " (Malformed UTF-8); they are left out\n"), 4u) << poll.err;
    EXPECT_TRUE(eventually([&] { return subscriber.latest("plant/north/status") == "offline"; }));
}

// The metrics endpoint beside it tells whether the broker is connected.
TEST(TrelvoCliMqtt, ABrokerRestartedUnderPollGetsEveryUnitsCurrentReportAgain)
{
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker.port());
    SimulatedLine line(3, {}, true);
    const std::string units = "plant/north/" + trelvo::MqttTopics::portLevel(line.device()) + "/";
    LoopbackPort metrics;
    metrics.release();
    BackgroundPoll poll({"poll", "--port", line.device(), "--duration", "60", "--station", "north",
                         "--csv", line.dataFolder() + "/poll.csv", "--mqtt", brokerUrl(broker),
                         "--mqtt-discovery", "--metrics", std::to_string(metrics.port())});
    const auto brokerUp = [&metrics](double up) {
        return eventually([&] {
            const HttpReply reply =
                httpGet("http://127.0.0.1:" + std::to_string(metrics.port()) + "/metrics");
            const auto samples = metricsSamples(reply.body);
            const auto found = samples.find("trelvo_broker_up{station=\"north\"}");
            return found != samples.end() && found->second == up;
        });
    };
    // Each unit's discovery goes out before its report, its online state after it.
    const auto allUnitsSeen = [&] {
        for (const char* unit : {"1", "2", "3"})
            if (!subscriber.latest(units + unit + "/online"))
                return false;
        return subscriber.latest("plant/north/status") == "online";
    };
    const auto retainedTopics = [&subscriber] {
        std::set<std::string> topics;
        for (const auto& [topic, payload] : subscriber.latestAll())
            topics.insert(topic);
        return topics;
    };
    ASSERT_TRUE(eventually(allUnitsSeen));
    const std::set<std::string> retainedBefore = retainedTopics();
    EXPECT_GT(retainedBefore.size(), 7u);
    EXPECT_TRUE(brokerUp(1));
    const unsigned long answersBefore = answersIn(*subscriber.latest(units + "3"));

    // Without persistence the broker forgets what it retained: only the logger can tell again.
    broker.stop();
    EXPECT_TRUE(brokerUp(0));
    subscriber.forget();
    broker.start();
    EXPECT_TRUE(eventually(allUnitsSeen));
    // Not only the reports that come anyway: the states and the announcements, told once,
    // are told again.
    std::set<std::string> retainedAfter;
    EXPECT_TRUE(eventually([&] {
        retainedAfter = retainedTopics();
        return retainedAfter == retainedBefore;
    })) << retainedAfter.size()
        << " retained topics of " << retainedBefore.size();
    EXPECT_TRUE(brokerUp(1));
    EXPECT_TRUE(eventually([&] { return subscriber.latest("plant/north/status") == "online"; }));
    EXPECT_GT(answersIn(subscriber.latest(units + "3").value_or("")), answersBefore);

    const ChildRun& run = poll.interrupt();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(occurrences(run.err, "cannot reach the broker"), 1u) << run.err;
    EXPECT_EQ(occurrences(run.err, "is back; every unit's latest report goes out again"), 1u)
        << run.err;
    EXPECT_TRUE(eventually([&] { return subscriber.latest("plant/north/status") == "offline"; }));
}

TEST(TrelvoCliMqtt, CredentialsNeverReachStderrWhateverTheBrokerSays)
{
    TemporaryFolder folder;
    openToBroker(folder.path());
    const std::string passwords = folder.file("passwords");
    ASSERT_EQ(
        ChildRun::run("mosquitto_passwd", {"-c", "-b", passwords, "logger", "right-pw-1"}).exitCode,
        0);
    openToBroker(passwords);
    MosquittoBroker broker({"password_file " + passwords});
    const std::string host = "127.0.0.1:" + std::to_string(broker.port());
    const std::string nobody = "127.0.0.1:" + std::to_string(MosquittoBroker::freePort());
    struct Case
    {
        std::string url;
        std::string password;
        std::string told;
        // TRELVO_MQTT_PASSWORD, for a URL that names a user only.
        std::string environment;
    };
    const Case cases[] = {
        {"mqtt://logger:right-pw-1@" + host + "/plant", "right-pw-1",
         "publishing to the broker mqtt://logger:***@" + host + "/plant\n", ""},
        {"mqtt://logger@" + host + "/plant", "right-pw-1",
         "publishing to the broker mqtt://logger:***@" + host + "/plant\n", "right-pw-1"},
        {"mqtt://logger:wrong-pw-2@" + host + "/plant", "wrong-pw-2",
         "the broker mqtt://logger:***@" + host + "/plant refuses the logger (", ""},
        {"mqtt://logger@" + host + "/plant", "wrong-pw-4",
         "the broker mqtt://logger:***@" + host + "/plant refuses the logger (", "wrong-pw-4"},
        {"mqtt://logger:unheard-pw-3@" + nobody + "/plant", "unheard-pw-3",
         "cannot reach the broker mqtt://logger:***@" + nobody + "/plant (", ""},
    };
    MqttSubscriber subscriber(broker.port(), "logger", "right-pw-1");
    SimulatedLine line(1, {}, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.environment);
        if (!c.environment.empty())
            ::setenv("TRELVO_MQTT_PASSWORD", c.environment.c_str(), 1);
        const ChildRun poll = runCli({"poll", "--port", line.device(), "--duration", "2",
                                      "--station", "north", "--mqtt", c.url});
        ::unsetenv("TRELVO_MQTT_PASSWORD");
        EXPECT_EQ(poll.exitCode, 0) << poll.err;
        EXPECT_EQ(occurrences(poll.err, c.told), 1u) << poll.err;
        EXPECT_EQ(poll.err.find(c.password), std::string::npos) << poll.err;
        EXPECT_EQ(poll.out.find(c.password), std::string::npos);
    }
    EXPECT_EQ(subscriber.latest("plant/north/status"), "offline") << "the right password's run";
}

// Others find no broker password in poll's argument list (ps, /proc/PID/cmdline) once it runs.
TEST(TrelvoCliMqtt, ThePasswordLeavesTheArgumentList)
{
    SimulatedLine line(1);
    const std::string address =
        "127.0.0.1:" + std::to_string(MosquittoBroker::freePort()) + "/plant";
    BackgroundPoll poll({"poll", "--port", line.device(), "--csv", "-", "--mqtt",
                         "mqtt://logger:SECRET%40pw@" + address});
    ASSERT_TRUE(eventually([&poll] { return poll.pid() > 0; })) << "poll never wrote a line";
    std::ifstream file("/proc/" + std::to_string(poll.pid()) + "/cmdline");
    const std::string cmdline((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(cmdline, std::string(TRELVO_CLI_PATH) + '\0' + "poll" + '\0' + "--port" + '\0' +
                           line.device() + '\0' + "--csv" + '\0' + "-" + '\0' + "--mqtt" + '\0' +
                           "mqtt://logger:***********@" + address + '\0');
    // Ctrl-C once the first report is out, which ends a poll with 0.
    ASSERT_TRUE(eventually([&poll] { return poll.lines() >= 2; }));
    const ChildRun& run = poll.interrupt();
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST(TrelvoCliMqtt, OptionsThatDoNotFitEndWithUsageBeforeTheLineIsUsed)
{
    TemporaryFolder folder;
    const std::string ca = folder.file("ca.pem");
    std::ofstream(ca) << "not used\n";
    // What no broker could ever take is refused here, not tried again for good.
    const std::string longName(65536 - 20, 'n');
    const std::string noCa = "holds no CA certificate that can be loaded (";
    const std::string noLine = folder.file("no-line");
    // Its unit topics fit, just; the discovery topics, longer by their own words, do not.
    const std::string station(65530 - std::string("trelvo//" + noLine + "/255/online").size(), 'n');
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--mqtt", "mqtt://logger:secret-pw@broker:0"}, "--mqtt: the broker address's port"},
        {{"--mqtt", "mqtt://logger:secret-pw@broker/a/+/b"}, "prefix of the broker address holds"},
        {{"--mqtt", "mqtt://broker", "--station", "hall/2"}, "\"hall/2\" is a topic level and"},
        {{"--mqtt", "mqtt://broker", "--station", "hall#"}, "the wildcard '#'"},
        {{"--mqtt", "mqtt://broker", "--mqtt-ca", ca}, "--mqtt-ca is for a broker reached by TLS"},
        {{"--mqtt", "mqtts://broker", "--mqtt-ca", folder.file("none.pem")},
         noCa + "No such file or directory)"},
        {{"--mqtt", "mqtts://broker", "--mqtt-ca", ca}, noCa + "no certificate or crl found)"},
        {{"--mqtt", "mqtts://broker", "--mqtt-ca", folder.path()},
         noCa + "no certificate or crl found)"},
        {{"--mqtt", "mqtt://broker", "--station", longName},
         "bytes long, and a broker takes at most 65535; shorten the station name"},
        {{"--mqtt", "mqtt://broker/" + longName}, "bytes long, and a broker takes at most 65535"},
        {{"--mqtt", "mqtt://broker", "--station", station}, ""},
        {{"--mqtt", "mqtt://broker", "--mqtt-discovery", "--station", station},
         "the topic homeassistant/"},
        {{"--mqtt", "mqtt://log%1Bger:secret-pw@broker"}, "which MQTT does not allow in a user"},
        {{"--mqtt-discovery"}, "go with --mqtt"},
    };
    for (const auto& [options, told] : cases) {
        SCOPED_TRACE(told);
        std::vector<std::string> arguments = {"poll", "--port", noLine};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ChildRun poll = runCli(arguments);
        // Without a fault the start goes on to the line, which is missing.
        EXPECT_EQ(poll.exitCode, told.empty() ? 3 : 2) << poll.err;
        EXPECT_NE(poll.err.find(told), std::string::npos) << poll.err;
        EXPECT_EQ(poll.err.find("secret"), std::string::npos) << poll.err;
    }
}

namespace {

// The discovery configs retained on a broker, by topic.
std::map<std::string, std::string> discoveryConfigs(const MqttSubscriber& subscriber)
{
    std::map<std::string, std::string> configs;
    for (const auto& [topic, payload] : subscriber.latestAll())
        if (topic.rfind("homeassistant/sensor/", 0) == 0 && !payload.empty())
            configs[topic] = payload;
    return configs;
}

// The fields Home Assistant is told of: every number of a report but the unit's address.
std::vector<const trelvo::ReadingFields::Field*> announcedFields()
{
    std::vector<const trelvo::ReadingFields::Field*> fields;
    for (const auto& field : trelvo::ReadingFields::all())
        if (field.type == trelvo::ReadingFields::Type::Integer && std::string(field.name) != "unit")
            fields.push_back(&field);
    return fields;
}

} // namespace

// Checked against Home Assistant's MQTT discovery schema for sensors: link counts only grow
// (total_increasing), configuration registers are diagnostics, times in microseconds are
// durations in "μs" (U+03BC, the only micro sign the duration class takes), and every unit the
// search found is announced, whether it ever answered or not.
TEST(TrelvoCliMqtt, DiscoveryAnnouncesEachNumberOfEachUnitAsHomeAssistantDescribesIt)
{
    if (std::string(TRELVO_PYTHON3).empty())
        GTEST_SKIP() << "python3 reads the JSON";
    MosquittoBroker broker;
    ovixsim::Faults faults;
    faults.deadUnit = 3;
    SimulatedLine line(3, faults);
    // An entity an earlier version announced under a field's former name.
    const std::string stale = "homeassistant/sensor/trelvo_north_" +
                              trelvo::HomeAssistantDiscovery::identifier(line.device()) +
                              "_1_scale/config";
    ASSERT_EQ(ChildRun::run("mosquitto_pub",
                            {"-p", std::to_string(broker.port()), "-t", stale, "-r", "-m",
                             R"({"name":"scale"})"},
                            {}, 30)
                  .exitCode,
              0);
    const ChildRun poll =
        runCli({"poll", "--port", line.device(), "--passes", "2", "--timeout", "100", "--retries",
                "0", "--station", "north", "--mqtt", brokerUrl(broker), "--mqtt-discovery"});
    ASSERT_EQ(poll.exitCode, 1) << "unit 3 stayed silent\n" << poll.err;
    MqttSubscriber subscriber(broker.port());
    const std::string units = "plant/north/" + trelvo::MqttTopics::portLevel(line.device()) + "/";
    const std::vector<const trelvo::ReadingFields::Field*> fields = announcedFields();
    const std::size_t expected = 3 * fields.size();
    std::map<std::string, std::string> configs;
    ASSERT_TRUE(eventually(
        [&] {
            configs = discoveryConfigs(subscriber);
            return configs.size() == expected && subscriber.latest(units + "1") &&
                   subscriber.latest(units + "2");
        },
        10s))
        << configs.size();
    // What Home Assistant's schema asks of each kind of field, named here on their own.
    const std::set<std::string> counters = {"answers", "retries", "timeOuts"};
    const std::set<std::string> registers = {"inertia",          "threshold",  "pulseLengthUs",
                                             "pulseLengthTicks", "deadTimeUs", "deadTimeTicks"};
    const std::set<std::string> microseconds = {"pulseLengthUs", "deadTimeUs"};
    const std::set<std::string> ticks = {"pulseLengthTicks", "deadTimeTicks"};
    std::set<std::string> tableRegisters;
    for (const auto& field : trelvo::ReadingFields::all())
        if (field.role == trelvo::ReadingFields::Role::Configuration)
            tableRegisters.insert(field.name);
    EXPECT_EQ(tableRegisters, registers);

    // Parsed in one go: a python3 run per message would take minutes on a busy machine.
    std::vector<std::string> payloads;
    for (const auto& config : configs)
        payloads.push_back(config.second);
    const auto objects = jsonObjects(payloads);
    ASSERT_TRUE(objects) << "every discovery message is a JSON object";
    std::vector<std::string> devices;
    for (const JsonMembers& config : *objects)
        devices.push_back(config.at("device"));
    const auto deviceObjects = jsonObjects(devices);
    ASSERT_TRUE(deviceObjects);
    const auto reports =
        jsonObjects({*subscriber.latest(units + "1"), *subscriber.latest(units + "2")});
    ASSERT_TRUE(reports);
    std::set<std::string> uniqueIds;
    std::map<std::string, std::set<std::string>> announced;
    std::size_t index = 0;
    for (const auto& [topic, payload] : configs) {
        SCOPED_TRACE(topic);
        const JsonMembers& device = (*deviceObjects)[index];
        const JsonMembers& config = (*objects)[index++];
        uniqueIds.insert(config.at("unique_id"));
        EXPECT_EQ(topic, "homeassistant/sensor/" + config.at("unique_id") + "/config");
        const std::string state = config.at("state_topic");
        std::smatch field;
        ASSERT_TRUE(std::regex_match(config.at("value_template"), field,
                                     std::regex(R"(\{\{ value_json\.(\w+) \}\})")));
        const std::string name = field[1];
        announced[state].insert(name);
        const auto described = std::find_if(fields.begin(), fields.end(),
                                            [&name](const auto* f) { return f->name == name; });
        ASSERT_NE(described, fields.end()) << name;
        EXPECT_EQ(config.at("name"), (*described)->label);
        EXPECT_EQ(config.at("state_class"),
                  counters.count(name) ? "total_increasing" : "measurement");
        EXPECT_EQ(config.count("entity_category") ? config.at("entity_category") : "",
                  registers.count(name) ? "diagnostic" : "");
        EXPECT_EQ(config.count("unit_of_measurement") ? config.at("unit_of_measurement") : "",
                  microseconds.count(name) ? "\xce\xbcs"
                  : ticks.count(name)      ? "ticks"
                                           : "");
        EXPECT_EQ(config.count("device_class") ? config.at("device_class") : "",
                  microseconds.count(name) ? "duration" : "");
        EXPECT_EQ(device.at("manufacturer"), "Ovix");
        EXPECT_TRUE(std::regex_match(device.at("sw_version"), std::regex(R"(\d+\.\d+\.\d+)")))
            << device.at("sw_version");
        EXPECT_NE(config.at("availability").find("\"plant/north/status\""), std::string::npos);
        EXPECT_NE(config.at("availability").find("\"" + state + "/online\""), std::string::npos);
        // A unit that answered has the value in its report.
        if (state != units + "3") {
            EXPECT_EQ((*reports)[state == units + "1" ? 0 : 1].count(name), 1u) << name;
        }
    }
    EXPECT_EQ(uniqueIds.size(), expected);
    std::set<std::string> all;
    for (const auto* field : fields)
        all.insert(field->name);
    for (const char* unit : {"1", "2", "3"})
        EXPECT_EQ(announced[units + unit], all) << "unit " << unit;
    EXPECT_FALSE(subscriber.latest(units + "3")) << "unit 3 never reported";
    EXPECT_EQ(configs.count(stale), 0u) << "the former name's entity was taken back";
}

// A unit that a later search no longer finds leaves Home Assistant: its configs are replaced by
// empty retained messages, which the broker drops, so a subscriber that comes later gets none.
TEST(TrelvoCliMqtt, DiscoveryOfAUnitALaterSearchNoLongerFindsIsTakenBack)
{
    MosquittoBroker broker;
    std::string error;
    const auto address = trelvo::BrokerAddress::parse(brokerUrl(broker), error);
    ASSERT_TRUE(address) << error;
    const auto unitOf = [](const std::string& config) {
        const std::string id = config.substr(config.find("_COM3_") + 6);
        return id.substr(0, id.find('_'));
    };
    const std::size_t perUnit = announcedFields().size();
    {
        MqttSubscriber watching(broker.port());
        trelvo::MqttFeed feed({*address, "", true}, "north", [](const trelvo::BrokerEvent&) {});
        // The broker hears of the run once its lines are open.
        feed.linesOpen();
        feed.lineSearched("COM3", 3);
        ASSERT_TRUE(
            eventually([&] { return discoveryConfigs(watching).size() == 3 * perUnit; }, 10s));
        feed.lineSearched("COM3", 2);
        ASSERT_TRUE(
            eventually([&] { return discoveryConfigs(watching).size() == 2 * perUnit; }, 10s));
        feed.ending(std::chrono::steady_clock::now() + 10s);
    }
    MqttSubscriber later(broker.port());
    std::map<std::string, std::string> configs;
    ASSERT_TRUE(eventually(
        [&] {
            configs = discoveryConfigs(later);
            return configs.size() == 2 * perUnit;
        },
        10s))
        << configs.size();
    for (const auto& config : configs)
        EXPECT_NE(unitOf(config.first), "3") << config.first;
}

namespace {

// A certificate authority of the test's own and, for the plant's, a broker certificate for
// 127.0.0.1 signed by it, made by openssl; false when openssl fails.
bool makeCertificates(const TemporaryFolder& folder, const std::string& name, bool server)
{
    const auto openssl = [](std::vector<std::string> arguments) {
        return ChildRun::run("openssl", arguments, {}, 30).exitCode == 0;
    };
    const std::string key = folder.file(name + ".key");
    const std::string curve = "ec_paramgen_curve:prime256v1";
    bool made =
        openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout", key,
                 "-out", folder.file(name + ".pem"), "-days", "2", "-subj", "/CN=" + name});
    if (made && server) {
        std::ofstream(folder.file("san.cnf")) << "subjectAltName=IP:127.0.0.1\n";
        made =
            openssl({"req", "-newkey", "ec", "-pkeyopt", curve, "-nodes", "-keyout",
                     folder.file("broker.key"), "-out", folder.file("broker.csr"), "-subj",
                     "/CN=127.0.0.1"}) &&
            openssl({"x509", "-req", "-in", folder.file("broker.csr"), "-CA",
                     folder.file(name + ".pem"), "-CAkey", key, "-CAcreateserial", "-out",
                     folder.file("broker.pem"), "-days", "2", "-extfile", folder.file("san.cnf")});
        if (made)
            openToBroker(folder.file("broker.key"));
    }
    return made;
}

} // namespace

TEST(TrelvoCliMqtt, ATlsBrokerIsReachedWithItsCaAndEachRefusalToldInOpenSslsWords)
{
    TemporaryFolder folder;
    openToBroker(folder.path());
    if (!makeCertificates(folder, "plant-ca", true) || !makeCertificates(folder, "other-ca", false))
        GTEST_SKIP() << "openssl could not make the certificates";
    // The TLS listener is the broker's port; the subscriber uses a plain one beside it.
    const unsigned short plain = MosquittoBroker::freePort();
    MosquittoBroker broker({"certfile " + folder.file("broker.pem"),
                            "keyfile " + folder.file("broker.key"),
                            "listener " + std::to_string(plain) + " 127.0.0.1"});
    MqttSubscriber subscriber(plain);
    SimulatedLine line(2, {}, true);
    const auto url = [](const std::string& host, unsigned short port) {
        return "mqtts://" + host + ":" + std::to_string(port) + "/plant";
    };
    const std::string tls = url("127.0.0.1", broker.port());
    const std::string unreachable = " (TLS: ";
    struct Case
    {
        std::string url;
        std::string ca;
        // How the run tells it, after "cannot reach the broker URL (TLS: " for a failure.
        std::string told;
    };
    const Case cases[] = {
        {tls, "other-ca", "the broker's certificate: unable to get local issuer certificate)"},
        {url("localhost", broker.port()), "plant-ca",
         "the broker's certificate does not name the host localhost)"},
        {url("127.0.0.1", plain), "plant-ca",
         "unexpected eof while reading (the port does not speak TLS))"},
        {tls, "plant-ca", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url + " " + c.ca);
        const ChildRun poll =
            runCli({"poll", "--port", line.device(), "--duration", "1.5", "--station", "north",
                    "--mqtt", c.url, "--mqtt-ca", folder.file(c.ca + ".pem")});
        EXPECT_EQ(poll.exitCode, 0) << poll.err;
        const bool trusted = c.told.empty();
        EXPECT_EQ(occurrences(poll.err,
                              trusted ? "publishing to the broker " + c.url + "\n"
                                      : "cannot reach the broker " + c.url + unreachable + c.told),
                  1u)
            << poll.err;
        EXPECT_EQ(eventually([&] { return subscriber.latest("plant/north/status") == "offline"; },
                             trusted ? 10s : 500ms),
                  trusted);
    }
    EXPECT_TRUE(
        subscriber.latest("plant/north/" + trelvo::MqttTopics::portLevel(line.device()) + "/2"));
}

// A logger that cannot open its line says nothing on the broker: no online state that an
// offline or the last will would take back.
TEST(TrelvoCliMqtt, AStartThatFailsTellsTheBrokerNothing)
{
    MosquittoBroker broker;
    MqttSubscriber subscriber(broker.port());
    TemporaryFolder folder;
    const ChildRun poll = runCli({"poll", "--port", folder.file("missing"), "--station", "north",
                                  "--mqtt", brokerUrl(broker)});
    EXPECT_EQ(poll.exitCode, 3) << poll.err;
    // A message published after the run ends arrives after anything the run published.
    ASSERT_EQ(ChildRun::run("mosquitto_pub",
                            {"-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-t",
                             "plant/marker", "-m", "end"},
                            {}, 10)
                  .exitCode,
              0);
    ASSERT_TRUE(eventually([&] { return subscriber.latest("plant/marker") == "end"; }, 10s));
    EXPECT_EQ(subscriber.payloads("plant/north/status"), std::vector<std::string>{});
}
