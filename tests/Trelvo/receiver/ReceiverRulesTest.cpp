// The receiver's domain rules, which the window and trelvo-cli share: tick conversions, ranges
// the read-back check and the strict reading of an answer.
#include <Trelvo/receiver/Receiver.h>
#include <Trelvo/receiver/ReceiverConfiguration.h>
#include <Trelvo/receiver/ReceiverRanges.h>
#include <Trelvo/receiver/ReceiverTicks.h>
#include <gtest/gtest.h>

// Each row pairs a time in microseconds with two tick counts at about 6.46 µs per tick. For
// example, 516 µs is 79.9 ticks, so the window's truncation gives 79 and the command line's
// rounding gives 80. Likewise 4 µs is 0.62 ticks, giving 0 and 1, and 3 µs is 0.46 ticks, giving 0
// both ways.
TEST(ReceiverTicks, TheWindowTruncatesAndTheCommandLineTakesTheNearestTick)
{
    struct Case
    {
        long long microseconds;
        int truncated;
        unsigned short nearest;
    };
    const Case cases[] = {
        {516, 79, 80},       {4845, 750, 750}, {7, 1, 1}, {5000, 773, 774},
        {10000, 1547, 1548}, {3, 0, 0},        {4, 0, 1}, {0, 0, 0},
    };
    for (const Case& c : cases) {
        // The window's conversion takes a double, while the command line's takes the whole
        // microseconds and returns an unsigned tick count.
        EXPECT_EQ(microsecondsToTicks(static_cast<double>(c.microseconds)), c.truncated)
            << c.microseconds;
        EXPECT_EQ(microsecondsToNearestTicks(c.microseconds), c.nearest) << c.microseconds;
    }
}

// Going back, the whole count drops the fraction while the exact text keeps up to two decimals: 80
// ticks are 80 × 6.46 = 516.8 µs, shown whole as 516, and 774 ticks are 5000.04 µs, shown whole as
// 5000.
TEST(ReceiverTicks, TicksReadAsMicrosecondsWholeOrExact)
{
    struct Case
    {
        int field;
        int whole;
        const char* exact;
    };
    // A time register read back as 0xffff is kept as -1 and stands for 65535 ticks.
    const Case cases[] = {
        {80, 516, "516.8"}, {774, 5000, "5000.04"},   {1, 6, "6.46"},
        {0, 0, "0"},        {-1, 423356, "423356.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(registerTicksToMicroseconds(c.field), c.whole) << c.field;
        // registerBits turns the stored -1 back into 65535 before the exact text is made, and
        // 65535 × 6.46 gives 423356.1.
        EXPECT_EQ(exactMicroseconds(registerBits(c.field)), c.exact) << c.field;
    }
}

TEST(ReceiverRanges, TimeRangesInTicksSpanTheNearestTicksOfTheirBounds)
{
    // The upper bounds, 774 and 1548, are the nearest ticks of 5000 and 10000 µs from the first
    // test, and the lower bounds come out at one tick.
    const ReceiverRange pulse = ReceiverRanges::inTicks(ReceiverRanges::pulseLength);
    const ReceiverRange dead = ReceiverRanges::inTicks(ReceiverRanges::deadTime);
    EXPECT_EQ(std::make_pair(pulse.minimum, pulse.maximum), std::make_pair(1LL, 774LL));
    EXPECT_EQ(std::make_pair(dead.minimum, dead.maximum), std::make_pair(1LL, 1548LL));
    // The threshold admits values from 2 up to 255 but refuses 1, and inertia refuses 11.
    EXPECT_TRUE(ReceiverRanges::threshold.contains(2));
    EXPECT_TRUE(ReceiverRanges::threshold.contains(255));
    EXPECT_FALSE(ReceiverRanges::threshold.contains(1));
    EXPECT_FALSE(ReceiverRanges::inertia.contains(11));
}

TEST(ReceiverConfiguration, TheReadBackCheckNamesEveryRegisterThatDiffers)
{
    // Fields run inertia, threshold, pulse length and dead time, which is also the order in which
    // differences are named.
    const ReceiverConfiguration sent = {5, 60, 155, 1548};
    struct Case
    {
        const char* name;
        ReceiverConfiguration held;
        std::vector<std::string> differing;
    };
    const Case cases[] = {
        {"kept", {5, 60, 155, 1548}, {}},
        {"one value", {5, 61, 155, 1548}, {"threshold"}},
        {"all values", {3, 50, 80, 750}, {"inertia", "threshold", "pulse length", "dead time"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const ConfigurationDifference& difference : configurationDifferences(sent, c.held))
            names.push_back(difference.name);
        EXPECT_EQ(names, c.differing) << c.name;
        // Equality of two configurations must agree with the difference list being empty.
        EXPECT_EQ(sent == c.held, c.differing.empty()) << c.name;
    }
    // A differing time register reports its held and sent values as raw ticks, flagged inTicks, so
    // the caller can convert them for display.
    const auto times = configurationDifferences(sent, {5, 60, 80, 1548});
    ASSERT_EQ(times.size(), 1u);
    EXPECT_TRUE(times[0].inTicks);
    EXPECT_EQ(times[0].held, 80);
    EXPECT_EQ(times[0].sent, 155);
}

TEST(ReceiverConfiguration, AUnitHoldsTheUnsignedBitsOfItsSignWidenedRegisters)
{
    Receiver unit;
    unit.scale = 3;
    unit.offset = -1; // 0xffff read back
    unit.pulseWidth = -32768;
    unit.deadTime = 750;
    // heldBy undoes the sign widening of the register fields: -1 becomes 65535 and -32768 becomes
    // 32768, while 3 and 750 pass unchanged.
    const ReceiverConfiguration held = ReceiverConfiguration::heldBy(unit);
    EXPECT_EQ(held, (ReceiverConfiguration{3, 65535, 32768, 750}));
}

TEST(ReceiverAnswer, AFrameIsJudgedByTheFirstRuleItBreaks)
{
    // Unit 1, read sensor 1.
    const std::vector<unsigned char> request = {0, 1, 3, 1, 0, 0};
    // Hex digits are read in either case. A wrong check byte, a lead byte of 00, a reply to
    // another command, and a non-hex digit or a wrong closing mark each get their own verdict.
    const struct
    {
        const char* text;
        FrameVerdict verdict;
    } cases[] = {
        {"<0201030108dad3>", FrameVerdict::Answer},
        {"<0201030108DAD3>", FrameVerdict::Answer},
        {"<0201030108dad4>", FrameVerdict::BadCheck},
        {"<0001030108dad1>", FrameVerdict::ZeroLead},
        {"<02010100000301>", FrameVerdict::WrongEcho},
        {"<02010301zzzzd3>", FrameVerdict::Malformed},
        {"<0201030108dad3)", FrameVerdict::Malformed},
        // A bad check byte is told before the lead byte and the echo.
        {"<0002010000000a>", FrameVerdict::BadCheck},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const std::string text = test.text;
        const std::vector<unsigned char> delivery(text.begin(), text.end());
        // judgeFrame reads the frame starting at offset 0 of the delivery against the request
        // sent. findAnswer must yield a value only where that verdict is Answer.
        EXPECT_EQ(judgeFrame(delivery, 0, request), test.verdict);
        EXPECT_EQ(findAnswer(delivery, request).has_value(), test.verdict == FrameVerdict::Answer);
    }
}
