// Text the broker feed makes from names it does not choose: JSON strings, topic levels and
// Home Assistant identifiers.
#include <Trelvo/feeds/HomeAssistantDiscovery.h>
#include <Trelvo/feeds/JsonObject.h>
#include <Trelvo/feeds/MqttTopics.h>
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
