/*
 * Checks KRecord as a store of name-value pairs whose names are kept in lower case. Reads by name
 * or by position give an empty string when nothing matches. The helpers set pairs one at a time
 * through the pointer-taking value(name, value) and read the record back whole with
 * getValuesAsMap, so most cases compare whole maps.
 */
#include <KestoDb/KRecord.h>
#include <gtest/gtest.h>
#include <map>
#include <string>

using kesto::KRecord;

namespace {

// Pairs are set in the std::map's byte order, so of two keys that differ only in case the
// lower-case one, which sorts later, is written last and wins.
KRecord makeRecord(const std::map<std::string, std::string>& pairs)
{
    KRecord record;
    for (const auto& [name, value] : pairs) {
        record.value(&name, &value);
    }
    return record;
}

// Reads into a fresh map, so the result holds only what the record stored.
std::map<std::string, std::string> pairsOf(const KRecord& record)
{
    std::map<std::string, std::string> pairs;
    record.getValuesAsMap(&pairs);
    return pairs;
}

} // namespace

TEST(KRecord, NamesAreFoundWhateverTheirCase)
{
    // Names are stored lower-cased, so "pulseWidth" becomes "pulsewidth" and each spelling in the
    // cases below finds "77"; "missing" reads as empty.
    const KRecord record = makeRecord({{"Offset", "12"}, {"pulseWidth", "77"}});
    const struct
    {
        std::string name;
        std::string expected;
    } cases[] = {
        {"offset", "12"},     {"OFFSET", "12"},     {"Offset", "12"},
        {"PulseWidth", "77"}, {"pulsewidth", "77"}, {"missing", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record.value(&c.name), c.expected) << c.name;
    }
    EXPECT_EQ(pairsOf(record),
              (std::map<std::string, std::string>{{"offset", "12"}, {"pulsewidth", "77"}}))
        << "a read of a missing name must not add it";
}

TEST(KRecord, PositionsFollowTheSortedLowerCaseNames)
{
    // Positions index the sorted lower-case names, so "offset" is 0 and "pulsewidth" is 1 whatever
    // order they were set in. A negative index reads position 0 (-1 gives "12"), and an index at
    // or past the size reads empty.
    KRecord record = makeRecord({{"pulseWidth", "77"}, {"Offset", "12"}});
    const struct
    {
        int index;
        std::string expected;
    } reads[] = {{-1, "12"}, {0, "12"}, {1, "77"}, {2, ""}, {100, ""}};
    for (const auto& r : reads) {
        EXPECT_EQ(record.value(r.index), r.expected) << r.index;
    }

    const std::string text = "x";
    // Writes past the end, at a negative index or with a null value change nothing, so unlike a
    // read a negative write does not fall back to position 0.
    record.value(2, &text);
    record.value(-1, &text);
    record.value(0, nullptr);
    EXPECT_EQ(pairsOf(record),
              (std::map<std::string, std::string>{{"offset", "12"}, {"pulsewidth", "77"}}));
    record.value(1, &text);
    EXPECT_EQ(record.value(1), "x");
    // An empty record reads empty even at position 0.
    EXPECT_EQ(KRecord().value(0), "");
}

TEST(KRecord, LaterWriteOfTheSameNameWinsAndNullArgumentsDoNothing)
{
    KRecord record;
    const std::string lower = "a", upper = "A", one = "1", two = "2";
    // "A" lower-cases to the same entry as "a", so the second write replaces the first and one
    // pair a=2 is left; null names or values are ignored.
    record.value(&lower, &one);
    record.value(&upper, &two);
    record.value(nullptr, &one);
    record.value(&lower, nullptr);
    EXPECT_EQ(pairsOf(record), (std::map<std::string, std::string>{{"a", "2"}}));
    EXPECT_EQ(record.value(nullptr), "");
}

TEST(KRecord, GetValuesAsMapReplacesTheTargetAndCopiesAreIndependent)
{
    const KRecord record = makeRecord({{"Scale", "3"}});
    // The target is cleared first: the stale "other" entry goes and "scale" takes the record's
    // "3". A null target is accepted.
    std::map<std::string, std::string> target{{"other", "9"}, {"scale", "1"}};
    record.getValuesAsMap(&target);
    EXPECT_EQ(target, (std::map<std::string, std::string>{{"scale", "3"}}));
    record.getValuesAsMap(nullptr);

    // A copy holds its own pairs: a write to it leaves the original at "3", self-assignment keeps
    // "4", and assigning the original restores "3".
    KRecord copy(record);
    const std::string name = "scale", changed = "4";
    copy.value(&name, &changed);
    EXPECT_EQ(record.value(&name), "3");
    copy = copy;
    EXPECT_EQ(copy.value(&name), "4");
    copy = record;
    EXPECT_EQ(copy.value(&name), "3");
}

TEST(KRecord, TakesAWholeMapOverWithLowerCaseKeys)
{
    using Pairs = std::map<std::string, std::string>;
    const struct
    {
        Pairs given;
        Pairs expected;
    } cases[] = {
        {{}, {}},
        {{{"offset", "12"}, {"scale", "3"}}, {{"offset", "12"}, {"scale", "3"}}},
        {{{"Offset", "12"}, {"SCALE", "3"}}, {{"offset", "12"}, {"scale", "3"}}},
        // "A" sorts before "a": as when set one by one in the map's order, the later wins.
        {{{"A", "upper"}, {"a", "lower"}, {"b", "2"}}, {{"a", "lower"}, {"b", "2"}}},
        {{{"Name", "caf\xc3\xa9"}, {"\xc3\x89t\xc3\xa9", "x"}},
         {{"name", "caf\xc3\xa9"}, {"\xc3\x89t\xc3\xa9", "x"}}},
    };
    // Each map is taken whole and also rebuilt pair by pair, and both must equal the expected
    // lower-cased map; the non-ASCII key keeps its bytes.
    for (const auto& c : cases) {
        const KRecord taken(c.given);
        EXPECT_EQ(pairsOf(taken), c.expected);
        EXPECT_EQ(pairsOf(taken), pairsOf(makeRecord(c.given))) << "the same as set one by one";
    }
    const std::string name = "SCALE";
    // A name read in any case finds the value taken from the map.
    EXPECT_EQ(KRecord(Pairs{{"Scale", "3"}}).value(&name), "3");
}
