/*
 * Checks the simulated receiver units that answer 16-character hex frames: which requests get a
 * reply and what it carries, how the seeded sensor signals move and average, how each settable
 * fault alters or suppresses replies and delays, and how the unit count is clamped. Every test
 * drives a DeviceModel only through respond() and then reads its state back through accessors such
 * as configRegister(), sensorValue() and sensorAverage(). The expected frames therefore also serve
 * as worked examples of the protocol.
 */
#include <OvixSim/DeviceModel.h>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using ovixsim::DeviceModel;

// Reads the 16-bit value a reply carries in characters 9 to 12 as hex: for "<0303010302eeee>" that
// is "02ee", which is 750. It expects a full-length reply, because an empty one makes substr
// throw.
std::uint16_t valueOf(const std::string& response)
{
    return static_cast<std::uint16_t>(std::stoul(response.substr(9, 4), nullptr, 16));
}

TEST(DeviceModel, AnswersWellFormedRequestsInTheirShape)
{
    // Three units, so both unit 4 and unit 0 fall outside and must get no reply.
    DeviceModel model(3);
    struct Case
    {
        // A frame is '<', 14 hex digits and '>'. In every well-formed row here the last two hex
        // digits are the XOR of the six bytes before them, for example 00^02^02^01^12^34 = 27.
        const char* request;
        // Empty when the model must stay silent.
        const char* response;
    };
    // In order: each row sees the state the rows before it left.
    const Case cases[] = {
        {"<00010100000000>", "<03010100000300>"}, // configuration register 0 of unit 1
        {"<00030103000001>", "<0303010302eeee>"}, // register 3 of unit 3: 750
        {"<00020201123427>", "<03020201123424>"}, // a write is stored and echoed
        {"<00020101000002>", "<03020101123427>"}, // and read back
        {"<00020101000003>", ""},                 // bad check byte
        {"<00040100000005>", ""},                 // no unit 4
        {"<00000100000001>", ""},                 // no unit 0
        {"<00010500000004>", ""},                 // no command 5
        {"<00010104000004>", ""},                 // no register 4
        {"<0001010000000>", ""},                  // 15 characters
        {"<000101000000000>", ""},                // 17 characters
        {"<0001010000000g>", ""},                 // not hex
        {"(00010100000000)", ""},                 // not delimited
    };
    // Because the rows share one model, moving the write row below the read row would change what
    // the read returns.
    for (const Case& c : cases)
        EXPECT_EQ(model.respond(c.request), c.response) << c.request;
    // The write row stored 0x1234 in register 1 of unit 2, while register 1 of unit 1 kept its
    // starting value of 50, so a write reaches only the unit it addresses.
    EXPECT_EQ(model.configRegister(2, 1), 0x1234);
    EXPECT_EQ(model.configRegister(1, 1), 50);
}

TEST(DeviceModel, SensorSignalsAreSeededAndAveraged)
{
    // Two models with seed 7 must give identical replies request for request, and seed 8 must
    // differ at least once in 50 rounds.
    DeviceModel first(2, 7);
    DeviceModel same(2, 7);
    DeviceModel other(2, 8);
    EXPECT_EQ(first.sensorValue(1, 1), 0) << "nothing served yet";
    std::uint16_t low = 0xffff;
    std::uint16_t high = 0;
    bool differs = false;
    // Each round reads sensor 1 of unit 1 with command 03 and then its average with command 04.
    // The average must stay within the lowest and highest readings served so far.
    for (int i = 0; i < 50; ++i) {
        const std::string response = first.respond("<00010301000003>");
        // A whole frame must arrive before valueOf runs, since valueOf throws on a missing reply.
        ASSERT_EQ(response.size(), 16u);
        const std::uint16_t value = valueOf(response);
        EXPECT_EQ(value, first.sensorValue(1, 1));
        EXPECT_EQ(response, same.respond("<00010301000003>"));
        differs = differs || response != other.respond("<00010301000003>");
        low = std::min(low, value);
        high = std::max(high, value);
        const std::string average = first.respond("<00010401000004>");
        EXPECT_EQ(valueOf(average), first.sensorAverage(1, 1));
        EXPECT_GE(valueOf(average), low);
        EXPECT_LE(valueOf(average), high);
    }
    EXPECT_TRUE(differs) << "another seed gives another signal";
    EXPECT_LT(low, high) << "the signal moves";
    EXPECT_EQ(first.sensorValue(2, 1), 0) << "each sensor has its own signal";
}

TEST(DeviceModel, FaultsChangeTheAnswers)
{
    struct Case
    {
        const char* name;
        void (*set)(ovixsim::Faults&);
        const char* request;
        const char* response;
    };
    const Case cases[] = {
        {"silent", [](ovixsim::Faults& f) { f.silent = true; }, "<00010100000000>", ""},
        {"all dropped", [](ovixsim::Faults& f) { f.dropShare = 1; }, "<00010100000000>", ""},
        {"lead byte 00", [](ovixsim::Faults& f) { f.zeroLeadByte = true; }, "<00010100000000>",
         "<00010100000303>"},
        {"invalid hex", [](ovixsim::Faults& f) { f.invalidHex = true; }, "<00010100000000>",
         "<03010100zzzz00>"},
        {"stubborn unit echoes", [](ovixsim::Faults& f) { f.stubbornUnit = 2; }, "<00020201123427>",
         "<03020201123424>"},
    };
    for (const Case& c : cases) {
        // Each row gets a fresh three-unit model, so each fault acts alone.
        DeviceModel model(3);
        c.set(model.faults());
        EXPECT_EQ(model.respond(c.request), c.response) << c.name;
        // Only the stubborn row sends a write, to register 1 of unit 2. Its echo matches the
        // accepted write in the first test, yet the register keeps 50.
        EXPECT_EQ(model.configRegister(2, 1), 50) << c.name << ": no write is kept";
    }

    // A line that falls silent after a number of requests, whatever they ask.
    DeviceModel falling(3);
    // With silentAfter at 2, the first two requests are answered and every later one gets nothing,
    // whatever unit or command it names.
    falling.faults().silentAfter = 2;
    EXPECT_NE(falling.respond("<00010100000000>"), "");
    EXPECT_NE(falling.respond("<00020301000000>"), "");
    EXPECT_EQ(falling.respond("<00010100000000>"), "");
    EXPECT_EQ(falling.respond("<00030301000001>"), "");

    DeviceModel model(3);
    // With half the requests dropped, the 200 tries only need between 60 and 140 answers, a margin
    // wide enough for random variation.
    model.faults().dropShare = 0.5;
    int answered = 0;
    for (int i = 0; i < 200; ++i)
        answered += model.respond("<00010100000000>").empty() ? 0 : 1;
    EXPECT_GT(answered, 60);
    EXPECT_LT(answered, 140);

    // The filler must contain neither '<' nor '>', so it can never be taken for the start or end
    // of a frame.
    const std::string junk = model.garbage(300);
    EXPECT_EQ(junk.size(), 300u);
    EXPECT_EQ(junk.find_first_of("<>"), std::string::npos);

    // A slow device: answers late by anything up to the bound, not always by the same.
    EXPECT_EQ(model.answerDelay().count(), 0);
    // With slowMs at 40, 200 samples must spread from under 5 ms to over 35 ms and never exceed 40
    // ms.
    model.faults().slowMs = 40;
    std::chrono::microseconds least = std::chrono::milliseconds(40);
    std::chrono::microseconds most{0};
    for (int i = 0; i < 200; ++i) {
        const std::chrono::microseconds delay = model.answerDelay();
        least = std::min(least, delay);
        most = std::max(most, delay);
    }
    EXPECT_LT(least, std::chrono::milliseconds(5));
    EXPECT_GT(most, std::chrono::milliseconds(35));
    EXPECT_LE(most, std::chrono::milliseconds(40));
}

TEST(DeviceModel, KeepsItsUnitCountWithinALeadByte)
{
    // A count of 0 is raised to 1, and a count of 300 is lowered to 255, the most two hex digits
    // can name.
    EXPECT_EQ(DeviceModel(0).unitCount(), 1u);
    DeviceModel full(300);
    EXPECT_EQ(full.unitCount(), 255u);
    // In every reply in these tests the lead byte equals the unit count (03 for three units, 02
    // for two, ff here), and unit 255 answers register 3 with 750, just as unit 3 does in the
    // first test.
    EXPECT_EQ(full.respond("<00ff01030000fd>"), "<ffff010302eeee>");
}

} // namespace
