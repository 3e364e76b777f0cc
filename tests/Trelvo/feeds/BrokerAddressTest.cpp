// --mqtt addresses: the forms taken with their defaults, the forms refused, and the password
// never shown.
#include <Trelvo/feeds/BrokerAddress.h>
#include <gtest/gtest.h>

using trelvo::BrokerAddress;

TEST(BrokerAddress, TakesEveryFormWithItsDefaultsAndShowsItWithoutThePassword)
{
    struct Case
    {
        std::string text;
        bool tls;
        std::string user;
        std::optional<std::string> password;
        std::string host;
        unsigned short port;
        std::string prefix;
        std::string shown;
    };
    const Case cases[] = {
        {"mqtt://broker", false, "", std::nullopt, "broker", 1883, "trelvo",
         "mqtt://broker:1883/trelvo"},
        {"mqtts://broker.plant.example", true, "", std::nullopt, "broker.plant.example", 8883,
         "trelvo", "mqtts://broker.plant.example:8883/trelvo"},
        {"mqtt://10.0.0.5:1884/", false, "", std::nullopt, "10.0.0.5", 1884, "trelvo",
         "mqtt://10.0.0.5:1884/trelvo"},
        {"mqtt://logger@broker/plant/north", false, "logger", std::nullopt, "broker", 1883,
         "plant/north", "mqtt://logger@broker:1883/plant/north"},
        {"mqtt://logger:s3cret@broker:2000/x", false, "logger", "s3cret", "broker", 2000, "x",
         "mqtt://logger:***@broker:2000/x"},
        // Escapes let a password hold '@', ':' and '/'; an unescaped '@' still belongs to it.
        {"mqtts://lo%3Agger:p%40ss%2Fw:rd@[::1]:8884/p", true, "lo:gger", "p@ss/w:rd", "::1", 8884,
         "p", "mqtts://lo:gger:***@[::1]:8884/p"},
        {"mqtt://u:a@b@host", false, "u", "a@b", "host", 1883, "trelvo",
         "mqtt://u:***@host:1883/trelvo"},
        {"mqtt://u:@host", false, "u", "", "host", 1883, "trelvo", "mqtt://u:***@host:1883/trelvo"},
        {"mqtt://host/plant/stätte", false, "", std::nullopt, "host", 1883, "plant/stätte",
         "mqtt://host:1883/plant/stätte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<BrokerAddress> address = BrokerAddress::parse(c.text, error);
        ASSERT_TRUE(address) << error;
        EXPECT_EQ(address->tls, c.tls);
        EXPECT_EQ(address->user, c.user);
        EXPECT_EQ(address->password, c.password);
        EXPECT_EQ(address->host, c.host);
        EXPECT_EQ(address->port, c.port);
        EXPECT_EQ(address->prefix, c.prefix);
        EXPECT_EQ(address->shown(), c.shown);
    }
}

TEST(BrokerAddress, RefusesWhatIsNoBrokerOrNoTopicAndSaysWhyWithoutThePassword)
{
    const std::pair<std::string, std::string> cases[] = {
        {"broker:1883", "must be mqtt://"},
        {"http://secretpw@broker", "must be mqtt://"},
        {"mqtt://", "names no host"},
        {"mqtt://u:secretpw@", "names no host"},
        {"mqtt://u:secretpw@:1883", "names no host"},
        {"mqtt://:secretpw@broker", "password but no user"},
        {"mqtt://u:secret%zzpw@broker", "broken %XX escape"},
        {"mqtt://u:secretpw%4@broker", "broken %XX escape"},
        {"mqtt://broker:", "but no port"},
        {"mqtt://broker:0", "from 1 to 65535"},
        {"mqtt://broker:65536", "from 1 to 65535"},
        {"mqtt://broker:18x3", "from 1 to 65535"},
        {"mqtt://u:secretpw@bro ker", "not a host name"},
        {"mqtt://[::1", "does not close it"},
        {"mqtt://[::1]x", "text after its IPv6 host"},
        {"mqtt://[zz]", "not an IPv6 address"},
        {"mqtt://broker/plant/+", "the wildcard '+'"},
        {"mqtt://broker/#", "the wildcard '#'"},
        {"mqtt://broker/plant//north", "an empty level"},
        {"mqtt://broker/plant/", "an empty level"},
        {"mqtt://broker/$SYS", "begins with '$'"},
        {"mqtt://broker/pl\x01"
         "ant",
         "a control character"},
        {"mqtt://broker/pl\xff"
         "ant",
         "not UTF-8"},
    };
    for (const auto& [text, reason] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(BrokerAddress::parse(text, error));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    }
}
