#include "TemporaryFolder.h"

#include <TrelvoCli/output/CommissioningReport.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

using namespace trelvocli;

namespace {

// Two units: one kept the configuration, one did not; a third was never read back.
CommissioningRecord sampleRecord()
{
    CommissioningRecord record;
    record.time = std::chrono::system_clock::time_point(std::chrono::seconds(1797494400));
    record.station = "Hall <3> & \"east\", line 'A'";
    record.port = "COM3";
    record.requested = {5, 60, 155, 1548};
    record.units = {
        {1, ConfigurationRegisters{3, 50, 80, 750}, ConfigurationRegisters{5, 60, 155, 1548}},
        {2, ConfigurationRegisters{3, 50, 80, 750}, ConfigurationRegisters{3, 50, 80, 750}},
        {3, std::nullopt, std::nullopt},
    };
    return record;
}

std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(CommissioningReport, CsvHasOneRowPerUnitWithTheRecordOnEveryRow)
{
    const std::string station = "\"Hall <3> & \"\"east\"\", line 'A'\"";
    const std::string common = "2026-12-17T08:00:00.000Z," + station + ",COM3,";
    const std::string asked = "5,60,1001,10000,";
    EXPECT_EQ(CommissioningReport::csv(sampleRecord()),
              "time,station,port,unit,"
              "asked inertia,asked threshold,asked pulse length us,asked dead time us,"
              "before inertia,before threshold,before pulse length us,before dead time us,"
              "after inertia,after threshold,after pulse length us,after dead time us,result\n" +
                  common + "1," + asked + "3,50,516,4845,5,60,1001,10000,pass\n" + common + "2," +
                  asked + "3,50,516,4845,3,50,516,4845,FAIL\n" + common + "3," + asked +
                  "not read,not read,not read,not read,not read,not read,not read,not read,"
                  "FAIL\n");
}

TEST(CommissioningReport, HtmlIsOneSelfContainedPageWithTheFailedUnitsMarked)
{
    const std::string page = CommissioningReport::html(sampleRecord());
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    for (const char* outside : {"src=", "href=", "@import", "url(", "<script", "<link"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_NE(page.find("Hall &lt;3&gt; &amp; &quot;east&quot;, line &#39;A&#39;"),
              std::string::npos);
    EXPECT_EQ(page.find("<3>"), std::string::npos) << "station text left unescaped";

    const std::regex row("<tr( class=\"fail\")?><td>(\\d)</td>.*?<td class=\"text\">(\\w+)</td>");
    std::vector<std::string> rows;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), row);
         it != std::sregex_iterator(); ++it)
        rows.push_back((*it)[2].str() + ((*it)[1].matched ? " marked " : " plain ") +
                       (*it)[3].str());
    EXPECT_EQ(rows, (std::vector<std::string>{"1 plain pass", "2 marked FAIL", "3 marked FAIL"}));
}

TEST(CommissioningReport, TheFileNameChoosesTheFormat)
{
    TemporaryFolder folder;
    std::string error;
    for (const char* name : {"record.html", "RECORD.HTM"}) {
        ASSERT_TRUE(CommissioningReport::write(sampleRecord(), folder.file(name), error)) << error;
        EXPECT_EQ(fileText(folder.file(name)), CommissioningReport::html(sampleRecord())) << name;
    }
    ASSERT_TRUE(CommissioningReport::write(sampleRecord(), folder.file("record.csv"), error));
    EXPECT_EQ(fileText(folder.file("record.csv")), CommissioningReport::csv(sampleRecord()));

    EXPECT_FALSE(
        CommissioningReport::write(sampleRecord(), folder.file("missing/record.csv"), error));
    EXPECT_NE(error.find("missing/record.csv"), std::string::npos);
}
