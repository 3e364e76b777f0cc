// trelvo-cli on a line that is not clean: stale, late, lost and malformed answers, dead units,
// a device that goes away, and output files that must not be spoiled.
#include "RunCli.h"
#include "SimulatedLine.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>

namespace {

// Splits text at newlines, so a trailing newline adds no empty last element: "a\nb\n" gives {"a",
// "b"}, and "" gives an empty vector.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// Splits one CSV row at commas with no quoting; getline drops a final empty field, so it is added
// back by hand: "a,b," gives {"a", "b", ""} and keeps the field count equal to the header's.
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> result;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, ',');)
        result.push_back(field);
    if (!line.empty() && line.back() == ',')
        result.emplace_back();
    return result;
}

// Reads the whole file into a string; a file that cannot be opened yields "", which callers then
// see as zero lines.
std::string readFile(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Every row of a dump shows the units' default configuration, nothing shifted into it.
void expectDefaultDump(const std::string& out, unsigned int units)
{
    const std::vector<std::string> rows = lines(out);
    // One header row plus exactly one row per unit, so a stray or missing row fails here before
    // any row is matched.
    ASSERT_EQ(rows.size(), units + 1) << out;
    // regex_match must cover the whole row, so the unit number comes first and every configuration
    // column must hold its default; a value from a neighbouring register would break the match.
    for (unsigned int unit = 1; unit <= units; ++unit)
        EXPECT_TRUE(std::regex_match(rows[unit], std::regex(std::to_string(unit) +
                                                            " +3 +50 +516 us \\(80 ticks\\) +"
                                                            "4845 us \\(750 ticks\\)")))
            << rows[unit];
}

TEST(TrelvoCliNoisyLine, AnswersLeftFromAnEarlierRunNeverShiftARegister)
{
    // A poll cut off by its deadline leaves its last answer on the line for the next user.
    SimulatedLine line(5, {}, true);
    // The simulated device is also reachable under the port name COM7, which both commands below
    // use.
    line.addAlias(7, line.device());
    // Each round polls with a 0.3 s deadline and then dumps on the same line, so any answer left
    // behind by the poll is waiting when the dump starts.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const ChildRun poll = runCli({"poll", "--port", "COM7", "--duration", "0.3"});
        ASSERT_EQ(poll.exitCode, 0) << poll.err;
        const ChildRun dump = runCli({"dump", "--port", "COM7"});
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        expectDefaultDump(dump.out, 5);
    }
}

TEST(TrelvoCliNoisyLine, ADeviceThatAnswersOneRequestLateIsReadRightThroughRetries)
{
    ovixsim::Faults faults;
    faults.lateByOne = true;
    SimulatedLine line(3, faults);
    // With a 50 ms time-out each answer that arrives one request late must be set aside and asked
    // for again, and the dump must still match the defaults.
    const ChildRun run = runCli({"dump", "--port", line.device(), "--timeout", "50"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    expectDefaultDump(run.out, 3);
}

TEST(TrelvoCliNoisyLine, MalformedAnswersNeverReachTheOutput)
{
    struct Case
    {
        const char* name;
        ovixsim::Faults faults;
        int exitCode;
    };
    ovixsim::Faults invalidHex;
    invalidHex.invalidHex = true;
    ovixsim::Faults zeroLead;
    zeroLead.zeroLeadByte = true;
    ovixsim::Faults junkAhead;
    junkAhead.garbageBytes = 5;
    ovixsim::Faults halves;
    halves.splitDelivery = true;
    // Exit code 1 marks answers that are rejected; exit code 0 marks answers the reader must still
    // find.
    const Case cases[] = {
        {"non-hex value digits", invalidHex, 1},
        {"lead byte 00", zeroLead, 1},
        // A well-formed answer behind junk, or in two deliveries, is still found.
        {"junk ahead of every answer", junkAhead, 0},
        {"answers in two halves", halves, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedLine line(2, c.faults);
        const std::string csv = line.dataFolder() + "/poll.csv";
        // No retries and a 300 ms time-out, so a rejected answer ends the read of that unit at
        // once and the run cannot hang.
        const ChildRun run = runCli({"poll", "--port", line.device(), "--passes", "2", "--csv", csv,
                                     "--timeout", "300", "--retries", "0"});
        ASSERT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode != 0) {
            // The CSV file only appears once a row is written, so a run with no good answer leaves
            // nothing behind.
            EXPECT_FALSE(std::filesystem::exists(csv)) << "no row, so no file";
            continue;
        }
        const std::vector<std::string> rows = lines(readFile(csv));
        // A header plus 2 units in each of 2 passes gives 5 lines.
        EXPECT_EQ(rows.size(), 5u);
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_TRUE(std::regex_search(rows[i], std::regex(",3,50,516,80,4845,750,")))
                << rows[i];
    }
}

TEST(TrelvoCliNoisyLine, ADeadUnitIsPassedAndTheUnitsAfterItAreReadInEveryPass)
{
    ovixsim::Faults faults;
    faults.deadUnit = 3;
    SimulatedLine line(5, faults);
    // "--csv -" sends the rows to standard output, where the test reads them below.
    const ChildRun run = runCli({"poll", "--port", line.device(), "--passes", "3", "--csv", "-",
                                 "--timeout", "100", "--retries", "2"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 1) << "a unit stayed silent";
    // Three tries in the first pass, one in each later pass: five silences of 0.1 s, where
    // the default time-out would take 25 s.
    EXPECT_LT(run.seconds, 15.0);
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_FALSE(rows.empty());
    const std::vector<std::string> header = fields(rows[0]);
    // Gives the index of a named column; a missing name gives header.size(), which is past the end
    // of every row.
    const auto column = [&header](const char* name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) -
                                        header.begin());
    };
    std::map<std::string, std::vector<std::vector<std::string>>> byUnit;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::vector<std::string> row = fields(rows[i]);
        // Each row must have as many fields as the header, including empty trailing ones, so that
        // looking a column up by index is valid.
        ASSERT_EQ(row.size(), header.size()) << rows[i];
        byUnit[row[column("unit")]].push_back(row);
    }
    // The units on either side of the dead one are read in all 3 passes, with no time-outs and
    // with sensor data.
    for (const char* unit : {"1", "2", "4", "5"}) {
        SCOPED_TRACE(unit);
        ASSERT_EQ(byUnit[unit].size(), 3u);
        for (const auto& row : byUnit[unit]) {
            EXPECT_EQ(row[column("online")], "1");
            EXPECT_EQ(row[column("timeOuts")], "0");
            EXPECT_FALSE(row[column("sensor0")].empty());
        }
    }
    ASSERT_EQ(byUnit["3"].size(), 3u);
    // The time-out count grows by one in each pass: 1 after the first, 2 after the second, 3 after
    // the third.
    const std::vector<std::string> timeOuts = {byUnit["3"][0][column("timeOuts")],
                                               byUnit["3"][1][column("timeOuts")],
                                               byUnit["3"][2][column("timeOuts")]};
    EXPECT_EQ(timeOuts, (std::vector<std::string>{"1", "2", "3"}));
    // With --retries 2 the first pass makes two retries; after that the unit gets one try per
    // pass, so the count stays at 2.
    EXPECT_EQ(byUnit["3"][2][column("retries")], "2") << "retried in the first pass only";
    EXPECT_EQ(byUnit["3"][2][column("online")], "0");
    // A unit that never answered has no last-seen time and no sensor value, so those fields stay
    // empty rather than holding a zero.
    EXPECT_EQ(byUnit["3"][2][column("lastSeen")], "");
    EXPECT_EQ(byUnit["3"][2][column("sensor0")], "");
}

TEST(TrelvoCliNoisyLine, DroppedAnswersAreAskedForAgain)
{
    ovixsim::Faults faults;
    faults.dropShare = 0.1;
    SimulatedLine line(4, faults);
    // Six retries at 50 ms each leave room for a tenth of the answers to be lost without any read
    // running out of tries.
    const ChildRun run = runCli({"poll", "--port", line.device(), "--passes", "5", "--csv", "-",
                                 "--timeout", "50", "--retries", "6"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> rows = lines(run.out);
    ASSERT_EQ(rows.size(), 1u + 4 * 5) << "every unit read in every pass";
    unsigned long retries = 0;
    // Only the last pass's rows are summed; as the dead-unit test shows, these counters grow from
    // pass to pass, so the last row of each unit holds its total.
    for (std::size_t i = rows.size() - 4; i < rows.size(); ++i) {
        const std::vector<std::string> row = fields(rows[i]);
        // The last column is read as the time-out count and the one before it as the retry count.
        EXPECT_EQ(row.back(), "0") << "no time-out";
        retries += std::stoul(row[row.size() - 2]);
    }
    EXPECT_GT(retries, 0u) << "a tenth of the answers were dropped";
}

// The device's end is seen at once, not taken for a silence: with a time-out of half a minute,
// only waiting it out could take anywhere near that long.
TEST(TrelvoCliNoisyLine, ADeviceThatGoesAwayEndsTheRunWithoutWaitingOutTheTimeOut)
{
    SimulatedLine line(2);
    // A default-constructed time point means the device has not been removed yet, so it is removed
    // only once.
    std::chrono::steady_clock::time_point vanishedAt{};
    const ChildRun run =
        runCli({"poll", "--port", line.device(), "--csv", "-", "--timeout", "30000"},
               [&](pid_t, const std::string& out) {
                   if (vanishedAt == std::chrono::steady_clock::time_point{} && out.size() > 300) {
                       line.simulator().vanish();
                       vanishedAt = std::chrono::steady_clock::now();
                   }
               });
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 4);
    // Measured from the removal rather than from the start, so only the time the run took to
    // notice counts.
    EXPECT_LT(std::chrono::duration<double>(ended - vanishedAt).count(), 15.0)
        << "not after the 30 s time-out";
    EXPECT_NE(run.err.find("the device went away"), std::string::npos) << run.err;
}

TEST(TrelvoCliNoisyLine, ASettingsPathThatIsNoRegularFileIsRefused)
{
    SimulatedLine line(1);
    // A FIFO named settings.ovix sits in the data folder; opening it for reading would block until
    // a writer shows up, so the run must refuse it instead of waiting.
    ASSERT_EQ(::mkfifo((line.dataFolder() + "/settings.ovix").c_str(), 0600), 0);
    const ChildRun run = runCli({"scan"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("settings.ovix is not a regular file"), std::string::npos) << run.err;
}

TEST(TrelvoCliNoisyLine, ACsvFileIsNeverSpoiled)
{
    const std::string earlier = "time,unit\nearlier,1\n";
    struct Case
    {
        const char* name;
        // "-" stands for an empty file that exists.
        std::string existing; // "" for no file
        std::vector<std::string> options;
        int exitCode;
        const char* message;
        // Lines the file holds afterwards, and how it starts.
        std::size_t lineCount;
        std::string start;
    };
    // The start of the header poll writes; the cases that replace or use the file must begin with
    // it.
    const std::string header = "time,lastSeen,station,port,unit,inertia";
    const Case cases[] = {
        {"an existing file is kept", earlier, {}, 5, "exists and is not empty", 2, earlier},
        {"--force replaces it", earlier, {"--force"}, 0, "", 1 + 2, header},
        {"an empty file is used", "-", {}, 0, "", 1 + 2, header},
        {"--append needs the same header",
         earlier,
         {"--append"},
         5,
         "its header differs",
         2,
         earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedLine line(2);
        const std::string path = line.dataFolder() + "/out.csv";
        // "-" creates an empty file, any other text is written as it stands, and "" creates no
        // file at all.
        if (!c.existing.empty())
            std::ofstream(path) << (c.existing == "-" ? "" : c.existing);
        std::vector<std::string> arguments = {"poll", "--port", line.device(), "--passes",
                                              "1",    "--csv",  path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ChildRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // For the cases with an empty message, find("") returns 0, so only the exit code and the
        // file are checked.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const std::string text = readFile(path);
        EXPECT_EQ(lines(text).size(), c.lineCount) << text;
        // rfind with start position 0 tests whether the text begins with c.start.
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
    }

    // Appending under the same header adds rows and no second header.
    SimulatedLine line(2);
    const std::string path = line.dataFolder() + "/out.csv";
    // The first run creates the file with its header and 2 rows; the second finds the same header
    // and adds 2 more, giving 5 lines.
    for (int run = 0; run < 2; ++run) {
        const ChildRun poll =
            runCli({"poll", "--port", line.device(), "--passes", "1", "--csv", path, "--append"});
        EXPECT_EQ(poll.exitCode, 0) << poll.err;
    }
    const std::vector<std::string> rows = lines(readFile(path));
    EXPECT_EQ(rows.size(), 1u + 2 + 2);
    // The header line appears only once, so appending did not write it again.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), rows.front()), 1);

    // A run that fails before its first row leaves no file, so the next run is not refused.
    for (const std::string command : {"poll", "dump"}) {
        SCOPED_TRACE(command);
        const std::string target = line.dataFolder() + "/" + command + ".csv";
        const auto run = [&](const std::string& port) {
            std::vector<std::string> arguments = {command, "--csv", target, "--port", port};
            if (command == "poll")
                arguments.insert(arguments.end(), {"--passes", "1"});
            return runCli(arguments);
        };
        // A port that does not exist fails with exit code 3 before any row, and the target file
        // must not be created, or the next run would find it not empty.
        const ChildRun failed = run(line.dataFolder() + "/no-such-port");
        EXPECT_EQ(failed.exitCode, 3) << failed.err;
        EXPECT_FALSE(std::filesystem::exists(target));
        const ChildRun next = run(line.device());
        EXPECT_EQ(next.exitCode, 0) << next.err;
        // The later successful run writes a header and one row for each of the 2 units.
        EXPECT_EQ(lines(readFile(target)).size(), 1u + 2) << readFile(target);
    }

    // A write error stops at once and says why.
    const ChildRun full = runCli({"poll", "--port", line.device(), "--csv", "/dev/full"});
    ASSERT_FALSE(full.hung);
    EXPECT_EQ(full.exitCode, 5);
    EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << full.err;
}

TEST(TrelvoCliNoisyLine, ConfigureSendsExactlyWhatWasAsked)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> values;
        const char* sending;
        std::array<std::uint16_t, 4> registers;
    };
    const Case cases[] = {
        {"microseconds to the nearest tick",
         {"--inertia", "10", "--threshold", "2", "--pulse-length", "516", "--dead-time", "7"},
         "sending inertia 10, threshold 2, pulse length 80 ticks (516.8 us), dead time 1 ticks "
         "(6.46 us) to 2 units",
         {10, 2, 80, 1}},
        {"ticks given directly",
         {"--inertia", "1", "--threshold", "255", "--pulse-ticks", "774", "--dead-time-ticks",
          "1548"},
         "sending inertia 1, threshold 255, pulse length 774 ticks (5000.04 us), dead time 1548 "
         "ticks (10000.08 us) to 2 units",
         {1, 255, 774, 1548}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedLine line(2);
        std::vector<std::string> arguments = {"configure", "--port", line.device()};
        arguments.insert(arguments.end(), c.values.begin(), c.values.end());
        const ChildRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(lines(run.out).at(0), c.sending);
        // The registers are checked on the model after the run, for each of the 2 units, in the
        // order inertia, threshold, pulse ticks, dead-time ticks.
        ovixsim::DeviceModel& model = line.stoppedModel();
        for (unsigned int unit = 1; unit <= 2; ++unit) {
            for (unsigned int reg = 0; reg < 4; ++reg)
                EXPECT_EQ(model.configRegister(unit, reg), c.registers[reg]) << reg;
        }
    }
}

TEST(TrelvoCliNoisyLine, ConfigureFromADumpWritesItsValuesExactly)
{
    // The installation's record: a dump of units that all hold the same values.
    SimulatedLine recorded(3);
    const std::string dump = recorded.dataFolder() + "/record.csv";
    {
        // The registers are set through stoppedModel, and the simulator is started again before
        // dump talks to it.
        ovixsim::DeviceModel& model = recorded.stoppedModel();
        for (unsigned int unit = 1; unit <= 3; ++unit) {
            model.setConfigRegister(unit, 0, 9);
            model.setConfigRegister(unit, 1, 200);
            model.setConfigRegister(unit, 2, 101);
            model.setConfigRegister(unit, 3, 999);
        }
        recorded.simulator().start();
    }
    // The dump of 3 units that all hold 9/200/101/999 becomes the record that configure reads with
    // --from.
    ASSERT_EQ(runCli({"dump", "--port", recorded.device(), "--csv", dump}).exitCode, 0);

    // Dry run: what would be written, to how many units, and nothing on the wire but reads.
    SimulatedLine target(4);
    const ChildRun dry =
        runCli({"configure", "--port", target.device(), "--from", dump, "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    // The pulse and dead times are shown from the recorded ticks: 101 × 6.46 = 652.46 us and 999 ×
    // 6.46 = 6453.54 us; the unit count 4 is that of the target line, not of the record.
    EXPECT_EQ(dry.out, "would send inertia 9, threshold 200, pulse length 101 ticks (652.46 us), "
                       "dead time 999 ticks (6453.54 us) to 4 units; nothing written\n");
    // Every request the simulator saw during the dry run must have something other than "02" in
    // the two characters at offset 5; the failure message calls such a request a write.
    for (const std::string& request : target.simulator().requests())
        EXPECT_NE(request.substr(5, 2), "02") << "a write: " << request;

    const ChildRun run = runCli({"configure", "--port", target.device(), "--from", dump});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ovixsim::DeviceModel& model = target.stoppedModel();
    for (unsigned int unit = 1; unit <= 4; ++unit) {
        EXPECT_EQ(model.configRegister(unit, 0), 9);
        EXPECT_EQ(model.configRegister(unit, 1), 200);
        EXPECT_EQ(model.configRegister(unit, 2), 101);
        EXPECT_EQ(model.configRegister(unit, 3), 999);
    }

    // Units that disagree are named, and nothing is sent.
    std::ofstream(dump) << "time,unit,scale,offset,pulseWidth,pulseWidthTicks,deadTime,"
                           "deadTimeTicks\n"
                           "t,1,3,50,516,80,4845,750\n"
                           "t,2,3,50,516,80,4845,750\n"
                           "t,3,3,50,516,81,4845,750\n";
    SimulatedLine untouched(3);
    const ChildRun differ = runCli({"configure", "--port", untouched.device(), "--from", dump});
    EXPECT_EQ(differ.exitCode, 2);
    // Units are grouped by the values they share, written in the order scale/offset/pulse
    // ticks/dead-time ticks, one group per distinct set.
    EXPECT_NE(differ.err.find("units 1, 2 hold 3/50/80/750; units 3 hold 3/50/81/750"),
              std::string::npos)
        << differ.err;
    // The file is checked before the line is opened, so the simulator receives no request at all,
    // not even a read.
    EXPECT_TRUE(untouched.simulator().requests().empty());
}

} // namespace
