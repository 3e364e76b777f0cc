/*
 * Judges each unit of a commissioning record and words the outcome: verdict() compares the
 * registers read back with those requested, and failedUnits(), silentUnits(), allPassed() and
 * summary() all build on it, judging every unit again on each call. The summary counts the passes
 * and names each unit that kept other values, with its differences. It groups the silent,
 * unwritten and unread units with unitList, which folds consecutive numbers into ranges.
 */
#include <TrelvoCli/output/CommissioningRecord.h>
#include <TrelvoCli/output/RegisterText.h>

namespace trelvocli {

namespace {

const char* const noAnswer = "no answer";
const char* const notWritten = "not written";
const char* const notReadBack = "written, not read back";

// "unit 7", "units 3, 25", "units 25-40": runs of three or more as a range.
std::string unitList(const std::vector<unsigned int>& units)
{
    std::string text = units.size() == 1 ? "unit " : "units ";
    // Example with units 3, 4, 5, 7, 8, 10: the first run ends at 5 and, being three long, gives
    // "3-5"; 7, 8 is two long and gives "7, 8"; 10 stands alone, so the text is "units 3-5, 7, 8,
    // 10". Only ascending neighbours join a run.
    for (std::size_t first = 0; first < units.size();) {
        std::size_t last = first;
        while (last + 1 < units.size() && units[last + 1] == units[last] + 1)
            ++last;
        if (first > 0)
            text += ", ";
        text += std::to_string(units[first]);
        if (last >= first + 2)
            text += "-" + std::to_string(units[last]);
        else if (last == first + 1)
            text += ", " + std::to_string(units[last]);
        first = last + 1;
    }
    return text;
}

} // namespace

UnitVerdict CommissioningRecord::verdict(const UnitCommissioning& unit) const
{
    // A read-back wins over the silent and written flags: such a unit passes exactly when the
    // differences text is empty, and is marked kept otherwise.
    if (unit.after) {
        const std::string differences = RegisterText::differences(requested, *unit.after);
        return {differences.empty(), differences, !differences.empty()};
    }
    // Silence is checked before the written flag, so a silent unit reports no answer even when its
    // written flag is set.
    if (unit.silent)
        return {false, noAnswer, false};
    return {false, unit.written ? notReadBack : notWritten, false};
}

bool CommissioningRecord::allPassed() const
{
    return failedUnits().empty();
}

std::vector<unsigned int> CommissioningRecord::failedUnits() const
{
    std::vector<unsigned int> failed;
    for (const UnitCommissioning& unit : units)
        if (!verdict(unit).passed)
            failed.push_back(unit.unit);
    return failed;
}

std::vector<unsigned int> CommissioningRecord::silentUnits() const
{
    std::vector<unsigned int> silent;
    for (const UnitCommissioning& unit : units)
        if (verdict(unit).reason == noAnswer)
            silent.push_back(unit.unit);
    return silent;
}

std::string CommissioningRecord::summary() const
{
    const std::size_t total = units.size();
    // The pass count is the total less the failed units, e.g. 40 units with 2 failed give "38 of
    // 40 units pass"; a single unit takes the singular wording.
    std::string text = std::to_string(total - failedUnits().size()) + " of " +
                       std::to_string(total) + (total == 1 ? " unit passes" : " units pass");
    // Each unit that holds other values is named with them; the others by what befell them.
    std::vector<unsigned int> unwritten;
    std::vector<unsigned int> unread;
    for (const UnitCommissioning& unit : units) {
        const UnitVerdict judged = verdict(unit);
        if (judged.kept)
            text += "; unit " + std::to_string(unit.unit) + " kept " + judged.reason;
        else if (judged.reason == notWritten)
            unwritten.push_back(unit.unit);
        else if (judged.reason == notReadBack)
            unread.push_back(unit.unit);
    }
    const std::vector<unsigned int> silent = silentUnits();
    if (!silent.empty())
        text += "; " + unitList(silent) + " did not answer";
    if (!unwritten.empty())
        text += "; " + unitList(unwritten) + (unwritten.size() == 1 ? " was" : " were") +
                " not written";
    if (!unread.empty())
        text +=
            "; " + unitList(unread) + (unread.size() == 1 ? " was" : " were") + " not read back";
    return text;
}

} // namespace trelvocli
