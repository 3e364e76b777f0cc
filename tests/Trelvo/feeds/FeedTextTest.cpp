// Text the broker feed makes: a report's JSON, and from names it does not choose JSON strings,
// topic levels and Home Assistant identifiers.
#include <Trelvo/feeds/HomeAssistantDiscovery.h>
#include <Trelvo/feeds/JsonObject.h>
#include <Trelvo/feeds/MqttTopics.h>
#include <Trelvo/feeds/ReadingJson.h>
#include <gtest/gtest.h>

using trelvo::HomeAssistantDiscovery;
using trelvo::JsonObject;
using trelvo::MqttTopics;

TEST(FeedText, JsonStringsEscapeQuotesControlCharactersAndBrokenUtf8)
{
    const std::pair<std::string, std::string> cases[] = {
        {"north", "\"north\""},
        {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
        {std::string("a\nb\tc\x01\x1f\x7f", 8), R"("a\u000ab\u0009c\u0001\u001f\u007f")"},
        {"stätte 北 🙂", "\"stätte 北 🙂\""},
        // A lone continuation byte, a cut sequence, an overlong '/', a surrogate.
        {"a\x80z", R"("a\ufffdz")"},
        {"a\xc3", R"("a\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {std::string("nul\0in", 6), R"("nul\u0000in")"},
    };
    for (const auto& [text, json] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(JsonObject::quoted(text), json);
    }
    EXPECT_EQ(JsonObject().text("a\"", "x").number("n", -3).flag("f", true).raw("r", "[1]").str(),
              R"({"a\"":"x","n":-3,"f":true,"r":[1]})");
}

TEST(FeedText, StationsMustBeOneTopicLevelAndPortsAreMadeOne)
{
    const std::pair<std::string, std::string> stations[] = {
        {"north", ""},
        {"nörth \"7\"", ""},
        {"a/b", "holds a '/'"},
        {"a+b", "the wildcard '+'"},
        {"a#", "the wildcard '#'"},
        {"", "an empty level"},
        {"tab\there", "a control character"},
        {"bad\xff", "not UTF-8"},
    };
    for (const auto& [station, problem] : stations) {
        SCOPED_TRACE(station);
        const std::string found = MqttTopics::stationProblem(station);
        EXPECT_EQ(found.empty(), problem.empty()) << found;
        EXPECT_NE(found.find(problem), std::string::npos) << found;
    }
    const MqttTopics topics("plant/x", "north");
    EXPECT_EQ(topics.status(), "plant/x/north/status");
    EXPECT_EQ(topics.unit("/dev/ttyUSB0", 7), "plant/x/north/_dev_ttyUSB0/7");
    EXPECT_EQ(topics.online("COM3", 12), "plant/x/north/COM3/12/online");
    EXPECT_EQ(MqttTopics::portLevel("/dev/a+b#c\x01"), "_dev_a_b_c_");
    EXPECT_EQ(MqttTopics::portLevel(""), "_");
}

TEST(FeedText, HomeAssistantIdentifiersKeepDistinctNamesDistinct)
{
    EXPECT_EQ(HomeAssistantDiscovery::identifier("North-7"), "North-7");
    EXPECT_EQ(HomeAssistantDiscovery::identifier("/dev/tty"), "_2fdev_2ftty");
    EXPECT_NE(HomeAssistantDiscovery::identifier("a b"), HomeAssistantDiscovery::identifier("a_b"));
    EXPECT_NE(HomeAssistantDiscovery::identifier("a_20"), HomeAssistantDiscovery::identifier("a "));
}

// Every field under its own name with its own value, in the CSV's order: each number differs
// from every other, so that two fields swapped (retries and timeOuts, the microseconds and the
// ticks of a register) change the text.
TEST(FeedText, AReportsJsonHoldsEachFieldUnderItsNameInTheTablesOrder)
{
    trelvo::UnitReading reading;
    reading.time =
        trelvo::ReadingTime(std::chrono::seconds(1797494400)) + std::chrono::milliseconds(125);
    reading.station = "north";
    reading.port = "COM3";
    reading.unit = 2;
    reading.configuration = {3, 50, 80, 750};
    reading.sensors = {10, 11, -12, 13};
    reading.averages = {20, 21, 22, 23};
    reading.link = {true, std::nullopt, 7, 4, 1};
    EXPECT_EQ(trelvo::ReadingJson::of(reading),
              R"({"time":"2026-12-17T08:00:00.125Z","lastSeen":"2026-12-17T08:00:00.125Z",)"
              R"("station":"north","port":"COM3","unit":2,"inertia":3,"threshold":50,)"
              R"("pulseLengthUs":516,"pulseLengthTicks":80,"deadTimeUs":4845,"deadTimeTicks":750,)"
              R"("sensor0":10,"sensor1":11,"sensor2":-12,"sensor3":13,"sensor0avg":20,)"
              R"("sensor1avg":21,"sensor2avg":22,"sensor3avg":23,"online":true,"answers":7,)"
              R"("retries":4,"timeOuts":1})");
    // A change of link state has no registers to tell.
    reading.hasRegisters = false;
    const std::string linkChange = trelvo::ReadingJson::of(reading);
    EXPECT_NE(linkChange.find(R"("inertia":null,)"), std::string::npos) << linkChange;
    EXPECT_NE(linkChange.find(R"("sensor3avg":null,"online":true,"answers":7,"retries":4,)"),
              std::string::npos)
        << linkChange;
}
