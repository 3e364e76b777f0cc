// configure --report: the commissioning record end to end, against a line where one unit
// keeps its old values.
#include "CsvRows.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <regex>

TEST(TrelvoCliConfigureReport, RecordsBeforeAfterAndTheVerdictPerUnitAsCsvOrHtml)
{
    ovixsim::Faults faults;
    faults.stubbornUnit = 2;
    SimulatedLine line(3, faults);
    TemporaryFolder folder;
    const auto configure = [&](const std::string& report) {
        return runCli({"configure", "--port", line.device(), "--inertia", "7", "--threshold", "120",
                       "--pulse-length", "1000", "--dead-time", "5000", "--station", "north <b>",
                       "--report", report});
    };

    const ChildRun csvRun = configure(folder.file("record.csv"));
    EXPECT_EQ(csvRun.exitCode, 1) << csvRun.err;
    const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)";
    const std::string where = ",north <b>," + line.device();
    // Asked, before, after: every unit started from the simulator's 3, 50, 516 us, 4845 us.
    const std::regex expected(
        "time,station,port,unit,asked inertia,asked threshold,asked pulse length us,asked dead "
        "time us,before inertia,before threshold,before pulse length us,before dead time us,"
        "after inertia,after threshold,after pulse length us,after dead time us,result\n" +
        stamp + where + ",1,7,120,1001,5000,3,50,516,4845,7,120,1001,5000,pass\n" + stamp + where +
        ",2,7,120,1001,5000,3,50,516,4845,3,50,516,4845,FAIL\n" + stamp + where +
        ",3,7,120,1001,5000,3,50,516,4845,7,120,1001,5000,pass\n");
    const std::string csv = fileText(folder.file("record.csv"));
    EXPECT_TRUE(std::regex_match(csv, expected)) << csv;

    const ChildRun htmlRun = configure(folder.file("record.html"));
    EXPECT_EQ(htmlRun.exitCode, 1) << htmlRun.err;
    const std::string html = fileText(folder.file("record.html"));
    EXPECT_NE(html.find("north &lt;b&gt;"), std::string::npos) << "the station is escaped";
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(std::regex_search(html, std::regex("(src|href)=")), false) << "self-contained";
    const std::regex failedRows("<tr class=\"fail\"><td>(\\d+)</td>");
    std::vector<std::string> failed;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), failedRows);
         it != std::sregex_iterator(); ++it)
        failed.push_back((*it)[1]);
    EXPECT_EQ(failed, std::vector<std::string>{"2"}) << html;
    EXPECT_EQ(configure(folder.file("no/such/folder/record.csv")).exitCode, 5);
}

TEST(TrelvoCliConfigureReport, AllUnitsKeepingTheConfigurationExitsWithZero)
{
    SimulatedLine line(2);
    TemporaryFolder folder;
    const ChildRun run = runCli({"configure", "--port", line.device(), "--inertia", "7",
                                 "--threshold", "120", "--pulse-ticks", "155", "--dead-time-ticks",
                                 "774", "--report", folder.file("record.csv")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string csv = fileText(folder.file("record.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;
    EXPECT_EQ(csv.find("FAIL"), std::string::npos) << csv;
}
