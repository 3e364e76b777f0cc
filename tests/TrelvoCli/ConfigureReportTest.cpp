// configure --report: the commissioning record end to end, against a line where one unit
// keeps its old values and another stays silent.
#include "CsvRows.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <regex>
#include <unistd.h>

namespace {

// Wraps a pattern in the double quotes CSV puts around a field that holds commas.
std::string quoted(const std::string& pattern)
{
    return "\"" + pattern + "\"";
}

} // namespace

TEST(TrelvoCliConfigureReport, RecordsFactsSummaryAndPerUnitValuesVerdictAndReasonAsCsvOrHtml)
{
    ovixsim::Faults faults;
    faults.deadUnit = 2;
    faults.stubbornUnit = 3;
    // Four units: unit 2 stays silent and unit 3 keeps its factory values whatever is sent.
    SimulatedLine line(4, faults);
    // Named through its alias: the record holds both the name and the device.
    line.addAlias(3, line.device());
    TemporaryFolder folder;
    // Runs configure with the same units and values each time; only the report file, and with it
    // its format, changes.
    const auto configure = [&](const std::string& report) {
        return runCli({"configure", "--port", "COM3", "--inertia", "7", "--threshold", "120",
                       "--pulse-length", "1000", "--dead-time", "5000", "--station", "north <b>",
                       "--operator", "Ann", "--report", report});
    };
    // The microsecond arguments become ticks: 1000 us gives 155 ticks (1001.3 us) and 5000 us
    // gives 774 ticks (5000.04 us), and the kept message names ticks.
    const std::string kept = "inertia 3 (sent 7), threshold 50 (sent 120), pulse length 80 ticks "
                             "(sent 155 ticks), dead time 750 ticks (sent 774 ticks)";
    const std::string summary =
        "2 of 4 units pass; unit 3 kept " + kept + "; unit 2 did not answer";

    const ChildRun csvRun = configure(folder.file("record.csv"));
    // One failing unit is enough for exit code 1, while the report is still written.
    EXPECT_EQ(csvRun.exitCode, 1) << csvRun.err;
    EXPECT_NE(csvRun.out.find("\nunit 2: FAIL: no answer\n"), std::string::npos) << csvRun.out;
    EXPECT_NE(csvRun.out.find("\n" + summary + "\n"), std::string::npos) << csvRun.out;
    // Time in UTC and local time, program, station, port, device, operator; asked, before and
    // after in microseconds and ticks; verdict, reason and summary.
    const std::string facts = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,\d{4}-\d\d-\d\d )"
                              R"(\d\d:\d\d:\d\d [^,]+,trelvo-cli \d+\.\d+\.\d+,north <b>,COM3,)" +
                              line.device() + ",Ann,";
    const std::string asked = "7,120,1001.3,155,5000.04,774,";
    const std::string factory = "3,50,516.8,80,4845,750,";
    const std::string notRead = "not read,not read,not read,not read,not read,not read,";
    // The summary holds commas, so it is quoted, and its parentheses are escaped to match
    // literally.
    const std::string ending =
        "," + quoted(std::regex_replace(summary, std::regex("[()]"), "\\$&"));
    // Unit 2 answered nothing, so both of its read stages are "not read"; unit 3 reads back the
    // factory values in both stages.
    const std::string expected[] = {
        facts + "1," + asked + factory + asked + "pass," + ending,
        facts + "2," + asked + notRead + notRead + "FAIL,no answer" + ending,
        facts + "3," + asked + factory + factory + "FAIL," +
            quoted(std::regex_replace(kept, std::regex("[()]"), "\\$&")) + ending,
        facts + "4," + asked + factory + asked + "pass," + ending,
    };
    std::istringstream csv(fileText(folder.file("record.csv")));
    std::string row;
    std::getline(csv, row);
    // Only the start of the header is checked; the full header is checked in
    // CommissioningReportTest.
    EXPECT_EQ(row.rfind("time,local time,program,station,port,device,operator,unit,asked "
                        "inertia,",
                        0),
              0u)
        << row;
    for (const std::string& pattern : expected) {
        ASSERT_TRUE(std::getline(csv, row));
        EXPECT_TRUE(std::regex_match(row, std::regex(pattern))) << row << "\n" << pattern;
    }
    // Exactly one row per unit follows the header.
    EXPECT_FALSE(std::getline(csv, row)) << row;

    const ChildRun htmlRun = configure(folder.file("record.html"));
    // The same failing line gives the same exit code whichever format is asked for.
    EXPECT_EQ(htmlRun.exitCode, 1) << htmlRun.err;
    const std::string html = fileText(folder.file("record.html"));
    const std::string shownParts[] = {
        "<p class=\"summary\">" + summary + "</p>",
        "<th>Station</th><td>north &lt;b&gt;</td>",
        "<th>Port</th><td>COM3</td>",
        "<th>Device</th><td>" + line.device() + "</td>",
        "<th>Operator</th><td>Ann</td>",
        "<th>Units that did not answer</th><td>2</td>",
        "<td class=\"text fail\">FAIL</td><td class=\"text\">no answer</td>",
    };
    for (const std::string& shown : shownParts)
        EXPECT_NE(html.find(shown), std::string::npos) << shown;
    // The station's "<b>" must appear only escaped, never as markup.
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_EQ(std::regex_search(html, std::regex("(src|href)=")), false) << "self-contained";
    // Unit 3's four values, each marked on its own.
    const std::regex marked("<td class=\"differs\">([^<]*)</td>");
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), marked);
         it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1]);
    // Four marked cells for unit 3, since the page shows both lengths in us only: 516.8 and 4845
    // rather than their tick values.
    EXPECT_EQ(values, (std::vector<std::string>{"3", "50", "516.8", "4845"})) << html;
}

// A record that cannot be made, or one already there, stops the work before any unit is
// written; --force replaces it once the units are done, and nothing else is left beside it.
TEST(TrelvoCliConfigureReport, ARecordFileThatCannotBeMadeStopsBeforeAnyUnitIsWritten)
{
    // A report path and its expected outcome, with the text the error output must contain.
    struct Case
    {
        const char* name;
        const char* file;
        bool existing;
        bool force;
        int exitCode;
        const char* told;
    };
    // Exit code 5 when the report cannot be made or would overwrite a file; with --force,
    // configure runs and exits 0.
    const Case cases[] = {
        {"a folder that is not there", "missing/record.csv", false, false, 5, "missing/record.csv"},
        {"a record already there", "record.csv", true, false, 5, "give --force to replace it"},
        {"a record replaced with --force", "record.csv", true, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedLine line(2);
        TemporaryFolder folder;
        const std::string path = folder.file(c.file);
        if (c.existing)
            std::ofstream(path) << "signed record\n";
        // Tick arguments are given directly, so no conversion from microseconds is involved.
        std::vector<std::string> arguments = {
            "configure", "--port",        line.device(), "--inertia",         "7",   "--threshold",
            "120",       "--pulse-ticks", "155",         "--dead-time-ticks", "774", "--report",
            path};
        if (c.force)
            arguments.push_back("--force");
        const ChildRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        const bool written = c.exitCode == 0;
        // "sending" is printed only once units are written, so its absence shows the check came
        // first.
        EXPECT_EQ(run.out.find("sending") != std::string::npos, written) << run.out;
        ovixsim::DeviceModel& model = line.stoppedModel();
        for (unsigned int unit = 1; unit <= 2; ++unit)
            EXPECT_EQ(model.configRegister(unit, 0), written ? 7 : 3) << "unit " << unit;
        if (c.existing) {
            // With --force the old text gives way to a CSV starting with its header; without it
            // the text is untouched.
            EXPECT_EQ(fileText(path).rfind("time,", 0) == 0, c.force) << fileText(path);
        }
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator(folder.path()))
            ++files;
        // One file when a record already existed, the kept or replaced record, and none for the
        // missing folder, so no partial or temporary files stay behind.
        EXPECT_EQ(files, c.existing ? 1u : 0u);
    }
}

TEST(TrelvoCliConfigureReport, AllUnitsKeepingTheConfigurationExitsWithZeroAndNamesTheLogin)
{
    SimulatedLine line(2);
    TemporaryFolder folder;
    // No --operator is given, so the operator column must come from the login of the user running
    // the program.
    const ChildRun run = runCli({"configure", "--port", line.device(), "--inertia", "7",
                                 "--threshold", "120", "--pulse-ticks", "155", "--dead-time-ticks",
                                 "774", "--report", folder.file("record.csv")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("\n2 of 2 units pass\n"), std::string::npos) << run.out;
    const std::vector<CsvRow> rows = csvRows(fileText(folder.file("record.csv")));
    // The header and one row for each of the two units.
    ASSERT_EQ(rows.size(), 3u);
    const passwd* login = ::getpwuid(::geteuid());
    ASSERT_NE(login, nullptr);
    for (const CsvRow& row : {rows[1], rows[2]}) {
        ASSERT_EQ(row.size(), rows[0].size());
        // Column 6 is "operator" in the header order time, local time, program, station, port,
        // device, operator.
        EXPECT_EQ(row[6], login->pw_name) << "operator";
        // The last three columns are result, reason and summary, so the verdict sits third from
        // the end.
        EXPECT_EQ(row[row.size() - 3], "pass");
    }
}
