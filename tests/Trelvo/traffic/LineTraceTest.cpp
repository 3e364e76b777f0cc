// The trace's reading of a line: bytes as the port moves them, cut into frames and judged as the
// engine judges them, with the reason for every frame it refuses.
#include <Trelvo/traffic/LatencyStats.h>
#include <Trelvo/traffic/LineTrace.h>
#include <gtest/gtest.h>

namespace {

using trelvo::FrameReason;
using trelvo::LineTrace;
using trelvo::TracedFrame;

// One step on the line: a request sent, or bytes read in one delivery.
struct Step
{
    // True for a request the engine transmitted, false for bytes read back from the line.
    bool sent;
    std::string bytes;
};

Step send(std::string text)
{
    return {true, std::move(text)};
}

Step read(std::string text)
{
    return {false, std::move(text)};
}

// One traced exchange: its steps, the reason expected for each frame handed over, and the read
// sizes the last frame was joined from.
struct Case
{
    const char* name;
    std::vector<Step> steps;
    // The reason of every frame handed over, in order, and the pieces of the last one.
    std::vector<FrameReason> reasons;
    std::vector<std::size_t> lastPieces;
    // The engine's time limit: zero makes every unanswered request timed out at the next send.
    std::chrono::milliseconds timeLimit{1000};
};

// Unit 1, read sensor 1, and an answer to it of 2266 with the lead byte 02.
const std::string askSensor = "<00010301000003>";
const std::string sensorAnswer = "<0201030108dad3>";
// A register read for unit 1 and its answer. The answer echoes the register command, so it is the
// wrong echo for askSensor.
const std::string askRegister = "<00010100000000>";
const std::string registerAnswer = "<02010100000301>";

// Replays the steps into a fresh LineTrace and collects every frame it hands over, in order. The
// time limit is read through a callback, so each case sets its own. retries is how often the same
// request may be sent again before a send counts as a new exchange.
std::vector<TracedFrame> trace(const Case& test, unsigned int retries = 2)
{
    std::vector<TracedFrame> frames;
    LineTrace line(
        0, std::chrono::steady_clock::now(), retries, [&test] { return test.timeLimit; },
        [&frames](const TracedFrame& frame) { frames.push_back(frame); });
    for (const Step& step : test.steps) {
        if (step.sent) {
            line.transmitted(step.bytes);
        } else {
            // Each read is handed over as raw bytes in one delivery, so a split answer arrives
            // over several calls.
            const std::vector<unsigned char> bytes(step.bytes.begin(), step.bytes.end());
            line.received(bytes.data(), bytes.size());
        }
    }
    return frames;
}

TEST(LineTrace, EachFrameIsCutAndJudgedAsTheEngineWould)
{
    using R = FrameReason;
    // Some cases need a note. A split answer keeps its read sizes, 5 and 11, and garbage is
    // refused as its own frame ahead of the answer. An answer repeated after a new request is
    // stale, and one arriving after its request timed out is late. A frame cut short by another
    // opening mark, or by a new request, is malformed.
    const std::vector<Case> cases = {
        {"answer", {send(askSensor), read(sensorAnswer)}, {R::Request, R::Answer}, {16}},
        {"split answer",
         {send(askSensor), read(sensorAnswer.substr(0, 5)), read(sensorAnswer.substr(5))},
         {R::Request, R::Answer},
         {5, 11}},
        {"garbage before the answer",
         {send(askSensor), read("\x01junk" + sensorAnswer)},
         {R::Request, R::Garbage, R::Answer},
         {16}},
        {"bad check byte",
         {send(askSensor), read("<0201030108dad4>")},
         {R::Request, R::BadCheck},
         {16}},
        {"lead byte 00",
         {send(askSensor), read("<0001030108dad1>")},
         {R::Request, R::ZeroLead},
         {16}},
        {"not hex", {send(askSensor), read("<02010301zzzzd3>")}, {R::Request, R::Malformed}, {16}},
        {"wrong echo", {send(askSensor), read(registerAnswer)}, {R::Request, R::WrongEcho}, {16}},
        {"stale: an answered request answered again",
         {send(askSensor), read(sensorAnswer), send(askRegister), read(sensorAnswer)},
         {R::Request, R::Answer, R::Request, R::Stale},
         {16}},
        {"late: the answer of a request that timed out",
         {send(askSensor), send(askRegister), read(sensorAnswer)},
         {R::Request, R::Request, R::Late},
         {16},
         std::chrono::milliseconds(0)},
        {"a frame cut short by the next one",
         {send(askSensor), read("<020103" + sensorAnswer)},
         {R::Request, R::Malformed, R::Answer},
         {16}},
        {"a frame cut short by the next request",
         {send(askSensor), read("<020103"), send(askSensor)},
         {R::Request, R::Malformed, R::Retry},
         {16}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<TracedFrame> frames = trace(test);
        std::vector<FrameReason> reasons;
        for (const TracedFrame& frame : frames)
            reasons.push_back(frame.reason);
        EXPECT_EQ(reasons, test.reasons);
        // Every case hands over at least one frame, so the last one's pieces can be read.
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().pieces, test.lastPieces);
    }
}

TEST(LineTrace, AnAnswerCarriesItsMeaningAndLatencyAndARefusalTellsWhy)
{
    const Case split = {
        "split",
        {send(askSensor), read(sensorAnswer.substr(0, 8)), read(sensorAnswer.substr(8))},
        {},
        {}};
    // An answer split into 8 and 8 bytes is rejoined into one frame whose fields read unit 1,
    // command 3, register 1 and value 2266.
    const std::vector<TracedFrame> frames = trace(split);
    ASSERT_EQ(frames.size(), 2u);
    const TracedFrame& answer = frames[1];
    EXPECT_EQ(answer.text, sensorAnswer);
    EXPECT_EQ(answer.unit(), 1u);
    EXPECT_EQ(answer.command(), 3u);
    EXPECT_EQ(answer.registerNumber(), 1u);
    EXPECT_EQ(answer.value(), 2266u);
    ASSERT_TRUE(answer.latency);
    // The latency only needs to be present and not negative, since the real clock runs between the
    // send and the read.
    EXPECT_GE(answer.latency->count(), 0);
    EXPECT_FALSE(answer.refused());
    EXPECT_EQ(answer.detail(), "split frame, joined from 2 reads (8+8 bytes)");

    const Case garbage = {"garbage", {send(askSensor), read("\x01\x02")}, {}, {}};
    // Bytes with no opening mark are refused as garbage and carry no parsed fields.
    const TracedFrame junk = trace(garbage).back();
    EXPECT_TRUE(junk.refused());
    EXPECT_STREQ(junk.verdict(), "garbage");
    EXPECT_EQ(junk.detail(), "garbage between frames");
    EXPECT_FALSE(junk.fields);
}

TEST(LineTrace, ARequestSentAgainIsARetryUntilTheEngineWouldHaveGivenUp)
{
    const Case again = {"again", {send(askSensor), send(askSensor), send(askSensor)}, {}, {}};
    std::vector<unsigned int> attempts;
    // With one retry, the second send is attempt 2 and the third starts over at attempt 1.
    for (const TracedFrame& frame : trace(again, 1))
        attempts.push_back(frame.attempt);
    // One retry allowed: the third is a new exchange, as after a search that went unanswered.
    EXPECT_EQ(attempts, (std::vector<unsigned int>{1, 2, 1}));
}

TEST(LatencyStats, MedianPercentileAndMaximumByNearestRank)
{
    trelvo::LatencyStats stats;
    // Empty stats report zero. By nearest rank over the ten values 10 to 100, the median is rank
    // ceil(0.5 × 10) = 5, which is 50. The 95th percentile is rank 10, which is 100, and the 90th
    // is rank 9, which is 90.
    EXPECT_EQ(stats.median().count(), 0);
    for (const int micros : {50, 10, 40, 30, 20, 60, 70, 80, 90, 100})
        stats.add(std::chrono::microseconds(micros));
    EXPECT_EQ(stats.median().count(), 50);
    EXPECT_EQ(stats.percentile(0.95).count(), 100);
    EXPECT_EQ(stats.percentile(0.9).count(), 90);
    EXPECT_EQ(stats.maximum().count(), 100);
}

} // namespace
