/*
 * Checks the pure framing and conversion helpers without a network. Frames encode to 16-character
 * texts. Answers are read from their first 16 characters, and a whole frame is counted from the
 * last '<'. Register values are written sign-widened into Receiver fields. Tick and microsecond
 * conversions truncate. A failed parse yields 0 or an empty string rather than an error.
 */
#include <Trelvo/receiver/Receiver.h>
#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

// Lists all 13 int fields in a fixed order, so two records compare in one assertion.
std::array<int, 13> fieldsOf(const Receiver& r)
{
    return {r.scale,      r.offset,     r.address,   r.sensor0,    r.sensor0avg,
            r.sensor1,    r.sensor1avg, r.sensor2,   r.sensor2avg, r.sensor3,
            r.sensor3avg, r.deadTime,   r.pulseWidth};
}

std::vector<unsigned char> bytesOf(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

TEST(ReceiverFormat, FramesEncodeToSixteenCharacterLineTexts)
{
    using MakeRead = void (Receiver::*)(std::vector<unsigned char>&, unsigned char);
    struct Case
    {
        unsigned char address;
        MakeRead make; // null: a write of value
        unsigned char reg;
        int value;
        const char* text;
    };
    const Case cases[] = {
        {1, &Receiver::makeReadSensorFrame, 1, 0, "<00010301000003>"},
        {1, &Receiver::makeReadRegisterFrame, 0, 0, "<00010100000000>"},
        {2, &Receiver::makeReadRegisterFrame, 3, 0, "<00020103000000>"},
        {3, &Receiver::makeReadAverageFrame, 2, 0, "<00030402000005>"},
        {255, &Receiver::makeReadSensorFrame, 3, 0, "<00ff03030000ff>"},
        {1, nullptr, 0, 3, "<00010200000300>"},
        {1, nullptr, 1, 50, "<00010201003230>"},
        {1, nullptr, 2, 80, "<00010202005051>"},
        {1, nullptr, 3, 750, "<0001020302eeec>"},
        // Only the low 16 bits of a written value travel.
        {7, nullptr, 1, 0x1abcd, "<00070201abcd62>"},
    };
    for (const Case& c : cases) {
        Receiver unit;
        unit.address = c.address;
        // The three stale bytes show that each builder replaces the buffer; a size of 6 would fail
        // if it appended.
        std::vector<unsigned char> frame{0xaa, 0xbb, 0xcc}; // emptied first
        if (c.make != nullptr)
            (unit.*c.make)(frame, c.reg);
        else
            unit.makeWriteRegisterFrame(frame, c.reg, c.value);
        ASSERT_EQ(frame.size(), 6u) << c.text;
        // encodeFrame overwrites this text, whereas byteToHex below appends to "x".
        std::string text = "stale";
        EXPECT_TRUE(encodeFrame(text, frame));
        EXPECT_EQ(text, c.text);
    }
    std::string out = "x";
    EXPECT_TRUE(byteToHex(out, 0x0a));
    EXPECT_EQ(out, "x0a");
}

TEST(ReceiverFormat, ResponsesDecodeFromTheirFirstSixteenCharacters)
{
    const auto full = bytesOf("<0301030107d0d0>");
    const auto long40 = bytesOf("<0a010301ffff0a>trailing-characters-!!!");
    const auto short15 = bytesOf("<0301030107d0d0");
    const auto badLead = bytesOf("<zz010301000000>");
    const auto zeroLead = bytesOf("<0001030107d0d0>");

    // leadByte gives 0 for fewer than 16 characters, a non-hex lead or a lead of 00. Characters
    // after the 16th are ignored.
    EXPECT_EQ(leadByte(full), 3u);
    EXPECT_EQ(leadByte(long40), 10u);
    EXPECT_EQ(leadByte(short15), 0u);
    EXPECT_EQ(leadByte(badLead), 0u);
    EXPECT_EQ(leadByte(zeroLead), 0u);
    EXPECT_EQ(leadByte({}), 0u);

    EXPECT_EQ(hexField(full, 9, 4), 0x07d0);
    EXPECT_EQ(hexField(long40, 9, 4), 0xffff);
    EXPECT_EQ(hexField(bytesOf("<03010301zz00d0>"), 9, 4), 0);
    EXPECT_EQ(hexField(bytesOf("<0301"), 9, 4), 0);

    EXPECT_EQ(responseField(full, 9, 4), "07d0");
    // A field that runs past the end yields an empty string instead of being cut short: from 14
    // two characters remain, from 15 only one.
    EXPECT_EQ(responseField(full, 14, 2), "0>");
    EXPECT_EQ(responseField(full, 15, 2), "");
    EXPECT_EQ(responseField({}, 0, 0), "");
}

// A noise fragment before the answer must not make half an answer look whole.
TEST(ReceiverFormat, AWholeFrameIsCountedFromTheLastFrameStart)
{
    // In "<01<000103010000" only 13 characters follow the last '<', so the earlier '<' cannot
    // complete it.
    const std::pair<const char*, bool> cases[] = {
        {"<00010301000003>", true},     {"<00010301000003", false},
        {"<01<000103010000", false},    {"<01<00010301000003>", true},
        {"xx<00010301000003>yy", true}, {"no frame start at all, however long", false},
    };
    for (const auto& [text, whole] : cases)
        EXPECT_EQ(holdsWholeFrame(bytesOf(text)), whole) << text;
}

TEST(ReceiverFormat, RegistersLandInTheirFieldsSignWidened)
{
    Receiver unit;
    unit.setRegister(0, 3);
    // 0xffff narrowed to short lands in offset as -1.
    unit.setRegister(1, static_cast<short>(hexField(bytesOf("<0a010301ffff0a>"), 9, 4)));
    unit.setRegister(2, static_cast<short>(0x8000));
    unit.setRegister(3, 750);
    EXPECT_EQ(unit.scale, 3);
    EXPECT_EQ(unit.offset, -1);
    // Register 2 fills pulseWidth and register 3 fills deadTime.
    EXPECT_EQ(unit.pulseWidth, -32768);
    EXPECT_EQ(unit.deadTime, 750);

    for (unsigned char reg = 0; reg < 4; ++reg) {
        unit.setSensor(reg, static_cast<short>(10 + reg));
        unit.setSensorAverage(reg, static_cast<short>(-20 - reg));
    }
    const int sensors[] = {unit.sensor0, unit.sensor1, unit.sensor2, unit.sensor3};
    const int averages[] = {unit.sensor0avg, unit.sensor1avg, unit.sensor2avg, unit.sensor3avg};
    for (int reg = 0; reg < 4; ++reg) {
        EXPECT_EQ(sensors[reg], 10 + reg);
        EXPECT_EQ(averages[reg], -20 - reg);
    }

    // Register numbers beyond the bank change nothing.
    const Receiver before = unit;
    // Register 4 and above, and 255, must leave every field as it was.
    unit.setRegister(4, 99);
    unit.setSensor(4, 99);
    unit.setSensorAverage(255, 99);
    EXPECT_EQ(fieldsOf(before), fieldsOf(unit));
}

TEST(ReceiverFormat, TickConversionsTruncateBothWays)
{
    struct TicksCase
    {
        unsigned int ticks;
        double microseconds;
    };
    const TicksCase toMicroseconds[] = {
        {0, 0},
        {80, 516},
        {750, 4845},
        {773, 4993},
        {1, 6},
        {65535, 423356},
        // Whole 32-bit range: computed in 64 bits, the low 32 bits kept.
        {4294967295u, 1975684949},
    };
    for (const TicksCase& c : toMicroseconds)
        EXPECT_EQ(ticksToMicroseconds(c.ticks), c.microseconds) << c.ticks;

    struct MicrosecondsCase
    {
        double microseconds;
        int ticks;
    };
    const MicrosecondsCase toTicks[] = {
        {516, 79},
        {4845, 750},
        {5000, 773},
        {10000, 1547},
        {6.45, 0},
        {-6.47, -1},
        {0, 0},
        {4294967295.0, 664855618},
        // Not representable in 64 bits: saturates instead of being undefined.
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, -1},
    };
    for (const MicrosecondsCase& c : toTicks)
        EXPECT_EQ(microsecondsToTicks(c.microseconds), c.ticks) << c.microseconds;

    // A time register is 16 bits: 0x8000-0xffff are large tick counts, not negative ones.
    struct RecordCase
    {
        short ticks;
        int microseconds;
    };
    // The stored value is read as 16 bits unsigned: -1 is 65535 ticks, giving 423356 µs as in the
    // table above, and -32768 is 32768 ticks, giving 211681 µs.
    const RecordCase records[] = {{80, 516}, {750, 4845}, {-1, 423356}, {-32768, 211681}};
    for (const RecordCase& c : records) {
        Receiver unit;
        unit.setRegister(2, c.ticks);
        unit.setRegister(3, c.ticks);
        EXPECT_EQ(unit.pulseWidthMicroseconds(), c.microseconds) << c.ticks;
        EXPECT_EQ(unit.deadTimeMicroseconds(), c.microseconds) << c.ticks;
    }
}

} // namespace
