// What waits for the broker: the newest message per topic, in the order topics first waited.
#include <Trelvo/feeds/LatestMessages.h>
#include <gtest/gtest.h>

using trelvo::LatestMessages;

namespace {

std::vector<std::string> takeAll(LatestMessages& messages)
{
    std::vector<std::string> taken;
    while (const auto message = messages.takeWaiting())
        taken.push_back(message->topic + "=" + message->payload);
    return taken;
}

} // namespace

TEST(LatestMessages, KeepsOnlyTheNewestPerTopicAndResendsEveryTopicOnRequest)
{
    LatestMessages messages;
    for (int pass = 0; pass < 1000; ++pass)
        for (const char* unit : {"u1", "u2", "u3"})
            messages.put(unit, std::to_string(pass));
    EXPECT_EQ(messages.waiting(), 3u) << "a broker away for a thousand passes";
    EXPECT_EQ(takeAll(messages), (std::vector<std::string>{"u1=999", "u2=999", "u3=999"}));

    messages.put("u2", "new");
    const auto taken = messages.takeWaiting();
    ASSERT_TRUE(taken);
    messages.put("u2", "newer");
    messages.again("u2");
    messages.put("u4", "first");
    EXPECT_EQ(takeAll(messages), (std::vector<std::string>{"u2=newer", "u4=first"}));

    messages.put("u1", "1000");
    messages.resendAll();
    EXPECT_EQ(takeAll(messages),
              (std::vector<std::string>{"u1=1000", "u2=newer", "u3=999", "u4=first"}));
}
