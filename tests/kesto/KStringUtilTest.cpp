/*
 * Table-driven tests for decimal and hexadecimal conversion and ASCII lowercasing. toInt and
 * hexToUInt read the whole string or give 0. A stray character, an unsupported sign or prefix, an
 * overflow or an embedded NUL gives 0, never a partial value. Because 0 is also a real result, the
 * return value alone cannot tell "0" from bad text.
 */
#include <climits>
#include <gtest/gtest.h>
#include <kesto/KStringUtil.h>
#include <string>

using kesto::KStringUtil;

TEST(KStringUtil, decimalTextBothWays)
{
    const struct
    {
        int value;
        const char* text;
    } cases[] = {
        {0, "0"}, {7, "7"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    // The int limits are checked both ways, so neither conversion overflows at the edges.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KStringUtil::toString(c.value), c.text);
        EXPECT_EQ(KStringUtil::toInt(c.text), c.value);
    }
    // The unsigned overload prints the full 32-bit maximum, not a negative value.
    EXPECT_EQ(KStringUtil::toString(4294967295u), "4294967295");
    EXPECT_EQ(KStringUtil::toString(19200u), "19200");
}

TEST(KStringUtil, toIntOfAnythingButWholeDecimalTextIsZero)
{
    const struct
    {
        const char* text;
        int value;
    } cases[] = {
        {"+15", 15},       {"007", 7},         {"", 0},
        {"-", 0},          {"abc", 0},         {"12abc", 0},
        {"1.5", 0},        {"1 ", 0},          {"0x1A", 0},
        {"2147483648", 0}, {"-2147483649", 0}, {"99999999999999999999", 0},
    };
    // A leading plus and leading zeros are accepted, while one past either int limit gives 0
    // rather than a wrapped value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KStringUtil::toInt(c.text), c.value);
    }
    // Text cut short by an embedded NUL is not a number.
    EXPECT_EQ(KStringUtil::toInt(std::string("12\0"
                                             "3",
                                             4)),
              0);
}

TEST(KStringUtil, hexToUIntReadsDigitsOfEitherCase)
{
    const struct
    {
        const char* text;
        unsigned int value;
    } cases[] = {
        {"00", 0x00},
        {"0a", 0x0a},
        {"0A", 0x0a},
        {"ff", 0xff},
        {"FF", 0xff},
        {"7f", 0x7f},
        {"0000", 0},
        {"1388", 5000},
        {"abcd", 0xabcd},
        {"ABCD", 0xabcd},
        {"aBcD", 0xabcd},
        {"ffff", 0xffff},
        {"9", 9},
        {"ffffffff", 0xffffffffu},
        // Anything but hexadecimal digits gives 0.
        {"", 0},
        {"g0", 0},
        {"0g", 0},
        {"-1", 0},
        {"+1", 0},
        {" 1", 0},
        {"1 ", 0},
        {"0x1", 0},
        {"1:", 0},
        {"@A", 0},
        {"`a", 0},
        {"fg", 0},
        {"1ffffffff", 0},
    };
    // Eight hex digits fill 32 bits, and nine give 0. ':' , '@' and '`' sit just next to the digit
    // and letter ranges in ASCII, and 'g' just past them, so those cases test the range edges.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KStringUtil::hexToUInt(c.text), c.value);
    }
    // A NUL after a digit gives 0, so the whole std::string length is read, not a C-string prefix.
    EXPECT_EQ(KStringUtil::hexToUInt(std::string("1\0", 2)), 0u);
}

TEST(KStringUtil, toLowerChangesOnlyAsciiCapitals)
{
    const struct
    {
        std::string text;
        std::string lower;
    } cases[] = {
        {"", ""},
        {"COM3", "com3"},
        {"Settings.OVIX", "settings.ovix"},
        {"AZaz@[`{09", "azaz@[`{09"},
        {"\xC3\x84"
         "BC",
         "\xC3\x84"
         "bc"}, // UTF-8 bytes stay as they are
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    // The characters around A to Z stay unchanged, bytes of 0x80 and above are untouched, and an
    // embedded NUL is kept.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KStringUtil::toLower(c.text), c.lower);
    }
}
