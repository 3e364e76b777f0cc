// How trelvo-cli fails: usage errors, ports that do not open, a line that stops answering or
// disappears, and Ctrl-C. Each ends with its documented exit code and a reason, never a hang.
#include "CsvRows.h"
#include "CtrlC.h"
#include "RunCli.h"
#include "SimulatedLine.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each case runs the CLI as a child process and must exit with 2, name the problem somewhere in
// stderr and print nothing to stdout; a message that ends in a line end, such as "unknown command
// 'frobnicate'\n", also proves that no "did you mean" suggestion follows it.
TEST(TrelvoCliFailures, UsageErrorsExitWithTwoAndSayWhatIsWrong)
{
    // A complete, valid configure call, so each range case below differs from an accepted call in
    // the one value under test.
    const std::vector<std::string> configure = {"configure",   "--inertia",   "3",
                                                "--threshold", "50",          "--pulse-length",
                                                "516",         "--dead-time", "4845"};
    // Copies configure and replaces the argument right after the option, e.g. ("--inertia", "0")
    // gives configure --inertia 0 --threshold 50 ...; the option must be one configure already
    // holds, since at + 1 is written without a check.
    auto configureWith = [&configure](const std::string& option, const std::string& value) {
        std::vector<std::string> arguments = configure;
        const auto at = std::find(arguments.begin(), arguments.end(), option);
        *(at + 1) = value;
        return arguments;
    };
    // Pairs of argument list and expected error text; the text is searched for, not compared
    // whole.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'\n"},
        // A typo gets the nearest word: a swap, a letter left out, one too many, one changed.
        {{"poll", "--prot", "COM3"}, "unknown option --prot; did you mean --port?"},
        {{"configure", "--treshold", "50"}, "unknown option --treshold; did you mean --threshold?"},
        {{"configur"}, "unknown command 'configur'; did you mean 'configure'?"},
        {{"help", "sacn"}, "unknown command 'sacn'; did you mean 'scan'?"},
        {{"scan", "--timeoutt", "9"}, "unknown option --timeoutt; did you mean --timeout?"},
        {{"dump", "--xyz"}, "unknown option --xyz\n"},
        {{"scan", "--passes", "2"}, "scan has no option --passes"},
        {{"scan", "--port"}, "--port needs a value (P)"},
        {{"scan", "--port=COM1", "--port", "COM2"}, "--port given twice"},
        {{"scan", "COM1"}, "unexpected argument 'COM1'"},
        {{"scan", "--verbose=yes"}, "--verbose takes no value"},
        {{"scan", "--port", "LPT1"}, "'LPT1' is no port name"},
        {{"scan", "--port", "COM0"}, "'COM0' is no port name"},
        {{"poll", "--passes", "0"}, "--passes must be a whole number from 1"},
        {{"poll", "--passes", "2x"}, "--passes must be a whole number"},
        {{"poll", "--passes", "2", "--duration", "1"}, "either --passes or --duration"},
        {{"poll", "--duration", "-1"}, "--duration must be a positive number of seconds"},
        {{"poll", "--duration", "nan"}, "--duration must be a positive number of seconds"},
        {{"configure", "--inertia", "3"}, "configure needs --threshold"},
        // Every value within the window program's range.
        {configureWith("--inertia", "0"), "--inertia must be a whole number from 1 to 10"},
        {configureWith("--inertia", "11"), "--inertia must be a whole number from 1 to 10"},
        {configureWith("--threshold", "1"), "--threshold must be a whole number from 2 to 255"},
        {configureWith("--threshold", "256"), "--threshold must be a whole number from 2 to 255"},
        {configureWith("--pulse-length", "6"),
         "--pulse-length must be a whole number from 7 to 5000"},
        {configureWith("--pulse-length", "5001"),
         "--pulse-length must be a whole number from 7 to 5000"},
        {configureWith("--dead-time", "10001"),
         "--dead-time must be a whole number from 7 to 10000"},
        {{"configure", "--inertia", "3", "--threshold", "50", "--pulse-ticks", "775", "--dead-time",
          "4845"},
         "--pulse-ticks must be a whole number from 1 to 774"},
        {{"configure", "--inertia", "3", "--threshold", "50", "--pulse-ticks", "80",
          "--pulse-length", "516", "--dead-time", "4845"},
         "either --pulse-length or --pulse-ticks"},
        {{"configure", "--from", "dump.csv", "--inertia", "3"}, "leave out --inertia"},
        {{"poll", "--csv", "x.csv", "--append", "--force"}, "either --append or --force"},
        {{"poll", "--timeout", "5"}, "--timeout must be a whole number from 10 to 60000"},
        {{"dump", "--retries", "101"}, "--retries must be a whole number from 0 to 100"},
    };
    for (const auto& [arguments, message] : cases) {
        SCOPED_TRACE(message);
        // runCli gives back the child's exit code and its captured stdout and stderr.
        const ChildRun run = runCli(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(TrelvoCliFailures, APortThatDoesNotOpenSaysWhyAndExitsWithThree)
{
    // A one-unit line whose device is opened here first, so that the third case finds it taken by
    // another program.
    SimulatedLine line(1);
    kesto::KSerialPort holder;
    holder.setPortName(line.device());
    holder.setBaudRate(19200);
    // open() above zero counts as success; holder keeps the device open until the test ends.
    ASSERT_GT(holder.open(), 0);
    struct Case
    {
        std::string port;
        std::string reason;
    };
    // Each reason is matched as a substring of stderr, so the device path and the reason must both
    // appear.
    std::vector<Case> cases = {
        {"/dev/trelvo-test-no-such-device", "cannot open /dev/trelvo-test-no-such-device: no "
                                            "such device"},
        {"/dev/null", "cannot open /dev/null: not a serial device"},
        {line.device(), "in use by another program"},
    };
    // Root opens any device, so only others can be refused.
    const std::string lockedDevice = line.dataFolder() + "/locked";
    // A file with mode 0 is refused only to a user other than root, so this case is added only
    // then.
    if (::geteuid() != 0) {
        std::filesystem::copy_file("/dev/null", lockedDevice);
        ::chmod(lockedDevice.c_str(), 0);
        cases.push_back({lockedDevice, "permission denied (join the 'dialout' group"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        const ChildRun run = runCli({"scan", "--port", c.port});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    }

    // Without --port, scan takes the port stored in settings.ovix in the data folder; a stored
    // value that is not a port number must also end with 3 and name the file.
    line.storePort("not a number");
    const ChildRun stored = runCli({"scan"});
    EXPECT_EQ(stored.exitCode, 3);
    EXPECT_NE(stored.err.find("the stored port 'not a number' in " + line.dataFolder() +
                              "/settings.ovix is not a port number"),
              std::string::npos)
        << stored.err;
}

TEST(TrelvoCliFailures, AnUnwritableCsvFileExitsWithFiveBeforeTheLineIsUsed)
{
    SimulatedLine line(1);
    // The folder does not exist, so opening the CSV file fails with ENOENT.
    const std::string path = line.dataFolder() + "/no-such-folder/out.csv";
    // Both commands that write a CSV file must fail the same way.
    for (const char* command : {"poll", "dump"}) {
        SCOPED_TRACE(command);
        const ChildRun run = runCli({command, "--port", line.device(), "--csv", path});
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_NE(run.err.find("cannot write " + path + ": No such file or directory"),
                  std::string::npos)
            << run.err;
    }
    // No request reached the simulator in either run, so the file is opened before the line is
    // touched.
    EXPECT_TRUE(line.simulator().requests().empty());
}

// A disk that fills up in the middle of a row: the file is cut back to its last whole row, so
// that whatever reads it later never meets half a row.
TEST(TrelvoCliFailures, ACsvFileThatFillsUpMidRowEndsWithItsLastWholeRow)
{
    // Three units, so the header plus three rows of equal length.
    SimulatedLine line(3);
    const std::string path = line.dataFolder() + "/dump.csv";
    // The same arguments serve the measuring run and the limited run.
    const std::vector<std::string> dump = {"dump", "--port", line.device(), "--csv", path};
    // Every unit's row is as long as the others: a run without a limit shows where the third
    // row starts, and the limit falls in its middle.
    ASSERT_EQ(runCli(dump).exitCode, 0);
    const std::string whole = fileText(path);
    std::size_t thirdRow = 0;
    // The header counts as the first line: three steps past a line end land on the first byte of
    // unit 3's row, e.g. header 40 bytes and rows 30 bytes give 40, 70, 100.
    for (int row = 0; row < 3; ++row)
        thirdRow = whole.find('\n', thirdRow) + 1;
    // The midpoint between the start of unit 3's row and its line end, e.g. 100 and 129 give 114,
    // so the limit falls inside that row.
    const std::size_t limit = (thirdRow + whole.find('\n', thirdRow)) / 2;
    // Guards against a row so short that the midpoint would be its start.
    ASSERT_GT(limit, thirdRow) << whole;
    // Removed so the limited run writes a new file rather than meeting the first run's file.
    std::filesystem::remove(path);

    // The child gets limit as its fifth argument, and the expected "File too large" below shows
    // that a write past limit bytes fails.
    const ChildRun run = ChildRun::run(TRELVO_CLI_PATH, dump, {}, 60, limit);
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(run.err, "trelvo-cli: cannot write " + path + ": File too large\n");
    const std::string text = fileText(path);
    // The file ends exactly where unit 3's row would have started: the half-written row is gone
    // and unit 2's row is whole.
    EXPECT_EQ(text.size(), thirdRow) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Every row holds as many cells as the header, so no partial row remains.
    const std::vector<CsvRow> rows = csvRows(text);
    for (const CsvRow& row : rows)
        EXPECT_EQ(row.size(), rows.front().size()) << text;
}

// A dump is only as good as the units it was taken from: values no unit may be sent are
// refused, even when every unit agrees on them, before anything reaches the line.
TEST(TrelvoCliFailures, ConfigureFromADumpRefusesValuesOutsideTheRanges)
{
    struct Case
    {
        std::array<int, 4> values; // inertia, threshold, pulse ticks, dead time ticks
        std::string message;
    };
    // The tick bounds are the same as for --pulse-ticks on the command line: 774 is the largest
    // pulse, and the dead time allows twice that, 1548.
    const Case cases[] = {
        {{0, 50, 80, 750}, "inertia 0 is outside 1..10"},
        {{11, 50, 80, 750}, "inertia 11 is outside 1..10"},
        {{3, 1, 80, 750}, "threshold 1 is outside 2..255"},
        {{3, 256, 80, 750}, "threshold 256 is outside 2..255"},
        {{3, 50, 0, 750}, "pulse ticks 0 is outside 1..774 ticks"},
        {{3, 50, 775, 750}, "pulse ticks 775 is outside 1..774 ticks"},
        {{3, 50, 80, 0}, "dead time ticks 0 is outside 1..1548 ticks"},
        {{3, 50, 80, 1549}, "dead time ticks 1549 is outside 1..1548 ticks"},
    };
    // Two units carrying the same values, so they agree and only the range check can refuse them.
    SimulatedLine line(2);
    const std::string dump = line.dataFolder() + "/dump.csv";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The file is rewritten for each case, replacing the previous case's values.
        std::ofstream file(dump);
        // The earlier version's header, under which scale and offset carry inertia and threshold
        // and only the tick columns are present.
        file << "time,unit,scale,offset,pulseWidthTicks,deadTimeTicks\n";
        for (int unit = 1; unit <= 2; ++unit)
            file << "2026-12-17T08:05:09.000Z," << unit << "," << c.values[0] << "," << c.values[1]
                 << "," << c.values[2] << "," << c.values[3] << "\n";
        file.close();
        const ChildRun run = runCli({"configure", "--port", line.device(), "--from", dump});
        EXPECT_EQ(run.exitCode, 2);
        // The whole of stderr is compared: the range message and nothing else.
        EXPECT_EQ(run.err, "trelvo-cli: " + c.message + "\n");
        EXPECT_EQ(run.out, "");
    }

    // A dump that lost its contents says so.
    std::ofstream(dump).close();
    // The same path, now truncated to zero bytes.
    const ChildRun empty = runCli({"configure", "--port", line.device(), "--from", dump});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "trelvo-cli: " + dump + " is an empty file\n");
    // Across every case and the empty file, no request reached the simulator.
    EXPECT_TRUE(line.simulator().requests().empty());
}

TEST(TrelvoCliFailures, ALineThatFallsSilentLeavesEveryUnitOfflineAndPollingGoesOn)
{
    // After the first pass the line stops answering: each unit is asked, retried once and
    // passed in the second pass, and asked once without a retry in the third.
    SimulatedLine line(3, SimulatedLine::silentAfterFirstPass(3));
    // A 100 ms time-out and one retry: pass 2 waits through 3 × 2 = 6 silences and pass 3 through
    // 3, about 0.9 s in all.
    const ChildRun run = runCli(
        {"poll", "--port", line.device(), "--passes", "3", "--timeout", "100", "--retries", "1"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_LT(run.seconds, 20.0) << "six and three silences of 0.1 s, not of the default 5 s";
    EXPECT_EQ(run.err, "") << "no new search";
    // Only the output from the header of pass 3 onwards is checked.
    const std::string pass3 = run.out.substr(run.out.find("pass 3 at"));
    for (const char* unit : {"1", "2", "3"}) {
        SCOPED_TRACE(unit);
        // Each unit's row must start a line with its number, show offline and a time since it was
        // last seen, and be followed by the fixed counts 1 and 2.
        EXPECT_TRUE(std::regex_search(
            pass3, std::regex(std::string("\n") + unit + " +offline +[0-9]+ s ago +[0-9]+ +1 +2 ")))
            << pass3;
    }
}

TEST(TrelvoCliFailures, ConfigureOnALineThatFallsSilentPassesNoUnitAndSaysSo)
{
    // The silence comes while the first unit is still being read, before anything is written:
    // the search and two of its registers are answered.
    ovixsim::Faults faults;
    faults.silentAfter = 1 + 2;
    SimulatedLine line(3, faults);
    const ChildRun run =
        runCli({"configure", "--port", line.device(), "--inertia", "7", "--threshold", "120",
                "--pulse-length", "1000", "--dead-time", "5000", "--timeout", "100"});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 1);
    // One FAIL line per unit: units 2 and 3 are never answered, and unit 1 goes silent partway
    // through being read.
    EXPECT_EQ(occurrences(run.out, ": FAIL: no answer\n"), 3u) << run.out;
    EXPECT_NE(run.out.find("\n0 of 3 units pass; units 1-3 did not answer\n"), std::string::npos)
        << run.out;
}

TEST(TrelvoCliFailures, ASilentLineEndsTheSearchWithOne)
{
    ovixsim::Faults faults;
    // The line never answers, not even the search.
    faults.silent = true;
    SimulatedLine line(3, faults);
    const ChildRun run = runCli({"scan", "--port", line.device()});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The serial library's time-out text is passed on after the device name.
    EXPECT_NE(run.err.find("no answer to the search on " + line.device() +
                           ": Timeout. No reponse from network. Check connection."),
              std::string::npos)
        << run.err;
}

TEST(TrelvoCliFailures, ADeviceThatVanishesEndsPollingWithFour)
{
    SimulatedLine line(2);
    // The callback is called again as output arrives; the flag makes the device vanish only once.
    bool vanished = false;
    const ChildRun run =
        runCli({"poll", "--port", line.device(), "--csv", "-"}, [&](pid_t, const std::string& out) {
            // With --csv - the CSV goes to stdout, so three lines are, for example, the header and
            // both units' rows of the first pass.
            if (!vanished && occurrences(out, "\n") >= 3) {
                line.simulator().vanish();
                vanished = true;
            }
        });
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.exitCode, 4);
    EXPECT_LT(run.seconds, 15.0) << "one time-out of 5 s, not more";
    EXPECT_NE(run.err.find("the device went away (" + line.device() + ")"), std::string::npos)
        << run.err;
}

TEST(TrelvoCliFailures, CtrlCEndsAnEndlessPollCleanly)
{
    SimulatedLine line(2);
    // CtrlC delivers the interrupt to the child; the poll has no --passes or --duration and would
    // otherwise run without end.
    CtrlC ctrlC;
    const ChildRun run = runCli({"poll", "--port", line.device(), "--csv", "-"},
                                [&](pid_t child, const std::string& out) {
                                    // After five lines, enough for a header and two passes of two
                                    // units.
                                    if (occurrences(out, "\n") >= 5)
                                        ctrlC.press(child);
                                });
    ASSERT_FALSE(run.hung);
    // An interrupted poll is a normal end, so the exit code is 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n') << "every CSV line is whole";
}

} // namespace
