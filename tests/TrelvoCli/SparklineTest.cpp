/*
 * Tests Sparkline, which maps each value to one of eight block levels between the series' own
 * minimum and maximum. A flat or single-value series sits on the lowest block. A value halfway up
 * the range lands on the fifth block. It also tests the window that keeps only the most recent
 * readings.
 */
#include <TrelvoCli/terminal/Sparkline.h>
#include <climits>
#include <gtest/gtest.h>

using trelvocli::Sparkline;

TEST(Sparkline, ScalesEachSeriesToItsOwnRange)
{
    struct Case
    {
        const char* name;
        std::deque<int> values;
        const char* expected;
    };
    // For example, in {1000, 1700, 1350} the value 1350 is 350 of a 700 span, exactly halfway, so
    // it shows ▅. The INT_MIN..INT_MAX case has a span larger than int can hold.
    const std::vector<Case> cases = {
        {"nothing yet", {}, ""},
        {"one reading", {42}, "▁"},
        {"a flat series stays flat", {7, 7, 7, 7}, "▁▁▁▁"},
        {"a ramp uses every level", {0, 1, 2, 3, 4, 5, 6, 7}, "▁▂▃▄▅▆▇█"},
        {"offset and scale do not matter", {1000, 1700, 1350}, "▁█▅"},
        {"negative values", {-5, 5, 0}, "▁█▅"},
        {"noise around a level", {100, 101, 100, 99, 100}, "▅█▅▁▅"},
        {"the whole range of int", {INT_MIN, 0, INT_MAX}, "▁▅█"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sparkline::render(c.values), c.expected) << c.name;
}

TEST(Sparkline, KeepsTheLastReadingsOnly)
{
    // With room for three readings, 9 drops out and 0, 1, 2 remain. The 1 is halfway, so it shows
    // ▅.
    Sparkline line(3);
    for (const int value : {9, 0, 1, 2})
        line.add(value);
    EXPECT_EQ(line.text(), "▁▅█") << "the 9 has gone out of the window";
    // A window of size zero keeps nothing, so adding a value still gives empty text.
    Sparkline none(0);
    none.add(1);
    EXPECT_EQ(none.text(), "");
}
