/*
 * Checks that the unit count is taken from the lead byte of a search answer, and only when the
 * frame is complete, all hex, properly closed and its check byte right. Anything else gives 0,
 * including a lead byte of 00 and the search request echoed back. Junk before the opening mark is
 * skipped.
 */
#include <Trelvo/receiver/SearchFrame.h>
#include <gtest/gtest.h>
#include <string>

TEST(SearchFrame, TakesTheUnitCountOnlyFromAWellFormedAnswer)
{
    struct Case
    {
        const char* name;
        const char* input;
        unsigned int units;
    };
    const std::vector<Case> cases = {
        {"an answer from three units", "<03010301002a2a>", 3},
        {"upper-case digits", "<0C010301002A25>", 12},
        {"junk ahead of the answer", "\x01zz<<03010301002a2a>", 3},
        {"half an answer so far", "<03010301002a", 0},
        {"a wrong check byte", "<03010301002a2b>", 0},
        {"no closing mark", "<03010301002a2a)", 0},
        {"a digit that is no hex", "<03010301002g2a>", 0},
        {"a lead byte of 0 names no units", "<00010301002a29>", 0},
        {"the request's own echo", "<00010301000003>", 0},
        {"nothing", "", 0},
    };
    for (const Case& c : cases) {
        const std::string input = c.input;
        EXPECT_EQ(SearchFrame::unitCountIn({input.begin(), input.end()}), c.units) << c.name;
    }
}
