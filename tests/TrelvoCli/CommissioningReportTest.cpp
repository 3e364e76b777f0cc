/*
 * Checks how a CommissioningRecord turns into a one-line summary, a CSV file and a printable HTML
 * page. mixedRecord builds one fixed record with a unit for each way a unit can end, and each test
 * compares its summary, its CSV text or the page's visible text with exact expected strings.
 * visibleText reduces the page to what a reader sees, so those checks do not hang on markup. The
 * fixture sets TZ before each test and puts the caller's value back afterwards, so the local-time
 * fields come out the same on every machine. forFile is checked only for which of the two formats
 * a file name picks.
 */
#include <TrelvoCli/output/CommissioningReport.h>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

using namespace trelvocli;

namespace {

// The "before" registers of every unit in these tests; the expected CSV reads them as inertia,
// threshold, pulse length ticks and dead time ticks, with 80 ticks shown as 516.8 us and 750 ticks
// as 4845 us.
const ConfigurationRegisters factory = {3, 50, 80, 750};
// The configuration sent, in the same order: 155 ticks appears as 1001.3 us and 1548 ticks as
// 10000.08 us in the expected outputs.
const ConfigurationRegisters asked = {5, 60, 155, 1548};

// A unit that was written, answered and read back exactly what was asked, so its verdict is
// "pass".
UnitCommissioning passed(unsigned int unit)
{
    // The two flags, as the expected reasons show: first false gives "not written", first true
    // with no read-back gives "written, not read back", and second true gives "no answer".
    return {unit, factory, asked, true, false};
}

// Every way a unit can end: it kept what was sent, kept one value of its own, stayed silent,
// was never reached, or was written and then not read back.
CommissioningRecord mixedRecord()
{
    CommissioningRecord record;
    // A fixed instant, so the UTC and local time columns can be matched as exact text.
    record.time = std::chrono::system_clock::time_point(std::chrono::seconds(1797494400));
    record.program = "trelvo-cli 1.0.0";
    // Angle brackets, an ampersand, double and single quotes and a comma, so both CSV quoting and
    // HTML escaping are exercised by one field.
    record.station = "Hall <3> & \"east\", line 'A'";
    record.port = "COM3";
    record.device = "/dev/ttyUSB0";
    record.operatorName = "Ann";
    record.requested = asked;
    // Differs from what was sent in inertia alone, so the report must mark one value and name only
    // "inertia 3 (sent 5)".
    ConfigurationRegisters inertiaKept = asked;
    inertiaKept.inertia = 3;
    record.units = {
        passed(1),
        {2, factory, inertiaKept, true, false},
        {3, std::nullopt, std::nullopt, false, true},
        {4, factory, std::nullopt, false, false},
        {5, factory, std::nullopt, true, false},
    };
    return record;
}

// The page as a reader sees it: tags dropped, entities of the escaped text put back.
std::string visibleText(const std::string& html)
{
    // Each tag becomes a space rather than nothing, so text from neighbouring cells stays apart;
    // the lazy [^] match takes a whole style block, newlines included, before the tag pattern sees
    // it.
    std::string text = std::regex_replace(html, std::regex("<style>[^]*?</style>|<[^>]*>"), " ");
    // Collapses runs of whitespace to one space so the expected phrases can be written with single
    // spaces.
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    // "&amp;" comes last so an escaped "&amp;lt;" turns into "&lt;" as the reader saw it and not
    // into "<".
    for (const auto& [entity, character] : {std::pair<const char*, const char*>{"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&quot;", "\""},
                                            {"&#39;", "'"},
                                            {"&amp;", "&"}})
        text = std::regex_replace(text, std::regex(entity), character);
    return text;
}

class CommissioningReportTest : public ::testing::Test
{
protected:
    // Local time as the plant's clock shows it, the same on every machine that runs the test.
    void SetUp() override
    {
        const char* zone = std::getenv("TZ");
        // Remembers whether TZ was set at all, since an unset TZ and an empty one are restored
        // differently.
        savedZone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
    }
    // Without this, the pinned zone would stay in the process for every later test.
    void TearDown() override
    {
        if (savedZone_)
            ::setenv("TZ", savedZone_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> savedZone_;
};

} // namespace

TEST_F(CommissioningReportTest, TheSummaryNamesEveryFailureAndGroupsUnitsThatFailedAlike)
{
    // Failures are listed by kind, kept values first, then silent units, then not written, then
    // not read back; the ConfigureReport test orders unit 3's kept values before silent unit 2 the
    // same way.
    EXPECT_EQ(mixedRecord().summary(),
              "1 of 5 units pass; unit 2 kept inertia 3 (sent 5); unit 3 did not answer; unit 4 "
              "was not written; unit 5 was not read back");

    // Forty units where only the listed ones are silent: runs of three or more consecutive numbers
    // collapse to a range ("1-3", "25-28"), while two in a row stay separate ("3, 4").
    const struct
    {
        std::vector<unsigned int> silent;
        const char* summary;
    } cases[] = {
        {{}, "40 of 40 units pass"},
        {{25}, "39 of 40 units pass; unit 25 did not answer"},
        {{3, 4}, "38 of 40 units pass; units 3, 4 did not answer"},
        {{1, 2, 3, 7, 25, 26, 27, 28, 40},
         "31 of 40 units pass; units 1-3, 7, 25-28, 40 did not answer"},
    };
    // Builds one fresh record per case so the units of earlier cases do not pile up.
    for (const auto& c : cases) {
        CommissioningRecord record;
        record.requested = asked;
        for (unsigned int unit = 1; unit <= 40; ++unit) {
            const bool silent = std::find(c.silent.begin(), c.silent.end(), unit) != c.silent.end();
            // A silent unit still carries the factory "before" values and the written flag; only
            // its missing read-back and silence make it fail.
            record.units.push_back(silent ? UnitCommissioning{unit, factory, {}, true, true}
                                          : passed(unit));
        }
        EXPECT_EQ(record.summary(), c.summary);
        EXPECT_EQ(record.silentUnits(), c.silent);
        // allPassed holds exactly when no unit is silent, for these records where every other unit
        // passes.
        EXPECT_EQ(record.allPassed(), c.silent.empty());
    }
    CommissioningRecord one;
    one.requested = asked;
    one.units = {passed(1)};
    // With a single unit the summary turns singular: "1 of 1 unit passes", not "units pass".
    EXPECT_EQ(one.summary(), "1 of 1 unit passes");
}

TEST_F(CommissioningReportTest, CsvCarriesTheFactsTheSummaryAndPerUnitValuesVerdictAndReason)
{
    // Every CSV row starts with these facts; the station is quoted because it holds a comma, and
    // each of its double quotes is doubled.
    const std::string facts = "2026-12-17T08:00:00.000Z,2026-12-17 09:00:00 CET (UTC+0100),"
                              "trelvo-cli 1.0.0,\"Hall <3> & \"\"east\"\", line 'A'\",COM3,"
                              "/dev/ttyUSB0,Ann,";
    // The summary ends every row; it holds no comma or quote here, so it stays unquoted.
    const std::string summary = ",1 of 5 units pass; unit 2 kept inertia 3 (sent 5); unit 3 "
                                "did not answer; unit 4 was not written; unit 5 was not read "
                                "back\n";
    // Each stage has six columns: inertia, threshold, pulse length in us and ticks, dead time in
    // us and ticks.
    const std::string askedText = "5,60,1001.3,155,10000.08,1548,";
    const std::string factoryText = "3,50,516.8,80,4845,750,";
    // A stage that was not read fills all six of its columns with "not read" rather than leaving
    // them empty.
    const std::string notRead = "not read,not read,not read,not read,not read,not read,";
    std::string header = "time,local time,program,station,port,device,operator,unit";
    // Three stages of six columns give eighteen value columns between "unit" and "result".
    for (const char* stage : {"asked", "before", "after"})
        for (const char* name : {"inertia", "threshold", "pulse length us", "pulse length ticks",
                                 "dead time us", "dead time ticks"})
            header += std::string(",") + stage + " " + name;
    header += ",result,reason,summary\n";
    // One row per unit in unit order; only unit 5's reason holds a comma and is quoted.
    EXPECT_EQ(CommissioningReport::csv(mixedRecord()),
              header + facts + "1," + askedText + factoryText + askedText + "pass," + summary +
                  facts + "2," + askedText + factoryText + "3,60,1001.3,155,10000.08,1548," +
                  "FAIL,inertia 3 (sent 5)" + summary + facts + "3," + askedText + notRead +
                  notRead + "FAIL,no answer" + summary + facts + "4," + askedText + factoryText +
                  notRead + "FAIL,not written" + summary + facts + "5," + askedText + factoryText +
                  notRead + "FAIL,\"written, not read back\"" + summary);
}

TEST_F(CommissioningReportTest, HtmlIsOnePrintablePageThatMarksOnlyTheDifferingValue)
{
    const std::string page = CommissioningReport::html(mixedRecord());
    // rfind from position 0 matches only at the start, so this checks that the page begins with
    // the doctype.
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    // The page must load nothing from outside, so it prints the same with no network or extra
    // files.
    for (const char* outside : {"src=", "href=", "@import", "url(", "<script", "<link"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_EQ(page.find("<3>"), std::string::npos) << "station text left unescaped";
    // The column headers repeat on every printed page; the page follows the printer's paper.
    EXPECT_NE(page.find("<thead>\n<tr><th rowspan=\"2\">Unit</th>"), std::string::npos);
    // No @page rule may set a size; the [^-] keeps hyphenated names ending in "size" from
    // counting.
    EXPECT_FALSE(std::regex_search(page, std::regex("@page[^}]*[^-]size")));

    // Table rows show four values per stage, inertia, threshold and both lengths in us, so a unit
    // that was not read at all shows eight "not read" cells.
    const std::string text = visibleText(page);
    for (const char* shown :
         {"1 of 5 units pass; unit 2 kept inertia 3 (sent 5); unit 3 did not answer; unit 4 was "
          "not written; unit 5 was not read back",
          "Failed units 2, 3, 4, 5 ", "Units that did not answer 3 ",
          "Configuration sent inertia 5, threshold 60, pulse length 155 ticks (1001.3 us), dead "
          "time 1548 ticks (10000.08 us)",
          "Station Hall <3> & \"east\", line 'A' ", "Port COM3 ", "Device /dev/ttyUSB0 ",
          "Operator Ann ", "Time (UTC) 2026-12-17T08:00:00.000Z ",
          "Local time 2026-12-17 09:00:00 CET (UTC+0100) ", "Program trelvo-cli 1.0.0 ",
          " 1 3 50 516.8 4845 5 60 1001.3 10000.08 pass ",
          " 2 3 50 516.8 4845 3 60 1001.3 10000.08 FAIL inertia 3 (sent 5) ",
          " 3 not read not read not read not read not read not read not read not read FAIL no "
          "answer ",
          " 4 3 50 516.8 4845 not read not read not read not read FAIL not written ",
          " 5 3 50 516.8 4845 not read not read not read not read FAIL written, not read back ",
          "Commissioned by Ann Signature Date"})
        EXPECT_NE(text.find(shown), std::string::npos) << shown << "\nin: " << text;

    // Unit 2's inertia and nothing else: not its row, not the units that were never read.
    const std::regex marked("<td class=\"differs\">([^<]*)</td>");
    // Collects the text of every cell marked as differing, in page order.
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), marked);
         it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1]);
    EXPECT_EQ(values, std::vector<std::string>{"3"});
    // Failures are marked per value, not per row.
    EXPECT_EQ(page.find("<tr class="), std::string::npos);
}

TEST_F(CommissioningReportTest, TheFileNameChoosesTheFormat)
{
    // .html and .htm select HTML whatever the letter case and whatever folder precedes the name.
    for (const char* name : {"record.html", "RECORD.HTM", "site/record.htm"})
        EXPECT_EQ(CommissioningReport::forFile(mixedRecord(), name),
                  CommissioningReport::html(mixedRecord()))
            << name;
    // Anything else gets CSV, including a name that only contains ".html" before its last
    // extension and a name with no extension.
    for (const char* name : {"record.csv", "record.html.txt", "record"})
        EXPECT_EQ(CommissioningReport::forFile(mixedRecord(), name),
                  CommissioningReport::csv(mixedRecord()))
            << name;
}
