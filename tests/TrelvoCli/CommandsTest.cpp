// The commands end to end: trelvo-cli as a child process against simulated units on a real
// pseudo-terminal.
#include "CsvRows.h"
#include "RunCli.h"
#include "SimulatedLine.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <regex>

namespace {

// Splits on newlines, dropping a last piece without one: "3\n" gives {"3"}, "a\nb" gives {"a"},
// and empty text gives no lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        result.push_back(text.substr(start, end - start));
    return result;
}

// One row of the command table: name labels the failure trace, and check runs on the finished run
// once it has not hung and has exited with 0.
struct CommandCase
{
    const char* name;
    std::vector<std::string> arguments; // "DEV" stands for the simulated device
    std::function<void(const ChildRun&)> check;
};

TEST(TrelvoCliCommands, ReportTheNetworkOfThreeUnits)
{
    const std::vector<CommandCase> cases = {
        {"scan prints the unit count alone",
         {"scan", "--port", "DEV"},
         [](const ChildRun& run) {
             EXPECT_EQ(run.out, "3\n");
         }},
        {"dump prints each unit's configuration registers",
         {"dump", "--port", "DEV"},
         [](const ChildRun& run) {
             const auto rows = lines(run.out);
             // A header line and one line per unit of the three.
             ASSERT_EQ(rows.size(), 4u) << run.out;
             // The header is searched from its start; columns are split by any run of spaces.
             EXPECT_TRUE(std::regex_search(
                 rows[0], std::regex("^unit +inertia +threshold +pulseLengthUs +deadTimeUs")));
             // regex_match must cover the whole row; each unit shows the simulator's starting
             // registers 3, 50, 80 and 750, the last two also in microseconds.
             for (int unit = 1; unit <= 3; ++unit)
                 EXPECT_TRUE(std::regex_match(
                     rows[unit],
                     std::regex(std::to_string(unit) +
                                " +3 +50 +516 us \\(80 ticks\\) +4845 us \\(750 ticks\\)")))
                     << rows[unit];
         }},
        {"poll prints the table after every pass when stdout is no terminal",
         {"poll", "--port", "DEV", "--passes", "2"},
         [](const ChildRun& run) {
             // Two passes over three units give six "online" states, and each pass heading appears
             // once.
             EXPECT_EQ(occurrences(run.out, "pass 1 at "), 1u);
             EXPECT_EQ(occurrences(run.out, "pass 2 at "), 1u);
             EXPECT_EQ(occurrences(run.out, "online"), 6u) << run.out;
             // Answers, retries and time-outs: twelve registers, then eight, none lost.
             EXPECT_TRUE(
                 std::regex_search(run.out, std::regex("\n3 +online +[0-9]+ s ago +20 +0 +0 ")))
                 << run.out;
         }},
        {"poll for a duration ends on time",
         {"poll", "--port", "DEV", "--duration", "0.5", "--csv", "-"},
         [](const ChildRun& run) {
             // The bound sits far above the half second asked for, so only a poll that ignores
             // --duration fails it.
             EXPECT_LT(run.seconds, 10.0) << "an endless poll would run into the time limit";
             // The CSV is expected on stdout when its file is given as -.
             EXPECT_GE(lines(run.out).size(), 2u) << "header and at least one report";
         }},
        {"help lists the commands and the exit codes",
         {"--help"},
         [](const ChildRun& run) {
             // Each word is looked for on its own, anywhere in the help text.
             for (const char* word : {"ports", "scan", "poll", "configure", "dump", "Exit codes"})
                 EXPECT_NE(run.out.find(word), std::string::npos) << word;
         }},
        {"each command has its own help",
         {"configure", "--help"},
         [](const ChildRun& run) {
             EXPECT_NE(run.out.find("usage: trelvo-cli configure [--port P] [--inertia I] "
                                    "[--threshold T] [--pulse-length US] [--pulse-ticks N]"),
                       std::string::npos)
                 << run.out;
         }},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a fresh simulated line of three units, so no case sees another's state.
        SimulatedLine line(3);
        std::vector<std::string> arguments = c.arguments;
        // The "DEV" placeholder becomes the pseudo-terminal's path.
        std::replace(arguments.begin(), arguments.end(), std::string("DEV"), line.device());
        const ChildRun run = runCli(arguments);
        // ASSERT returns from the whole test, so the cases after a hung one do not run.
        ASSERT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        c.check(run);
    }
}

TEST(TrelvoCliCommands, ConfigureWritesPastSilentUnitsAndVerifiesEveryUnitByReadingItBack)
{
    // A unit number of 0 in either field picks no unit, as the all-pass first case shows.
    struct Case
    {
        unsigned int stubbornUnit;
        // The unit that answers the search (unit 1 answers it, so it is never this one) and
        // nothing after it.
        unsigned int deadUnit;
        int exitCode;
        std::vector<std::string> verdicts;
    };
    // 1000 us and 5000 us are 155 and 774 ticks to the nearest tick.
    const std::string keptValues = "inertia 3 (sent 7), threshold 50 (sent 120), pulse length 80 "
                                   "ticks (sent 155 ticks), dead time 750 ticks (sent 774 ticks)";
    // Any failing unit turns the exit code to 1; case {1, 3} fails at both ends, with unit 2
    // between them passing.
    const std::vector<Case> cases = {
        {0, 0, 0, {"unit 1: pass", "unit 2: pass", "unit 3: pass", "3 of 3 units pass"}},
        {2,
         0,
         1,
         {"unit 1: pass", "unit 2: FAIL: " + keptValues, "unit 3: pass",
          "2 of 3 units pass; unit 2 kept " + keptValues}},
        {0,
         2,
         1,
         {"unit 1: pass", "unit 2: FAIL: no answer", "unit 3: pass",
          "2 of 3 units pass; unit 2 did not answer"}},
        {1,
         3,
         1,
         {"unit 1: FAIL: " + keptValues, "unit 2: pass", "unit 3: FAIL: no answer",
          "1 of 3 units pass; unit 1 kept " + keptValues + "; unit 3 did not answer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("stubborn unit " + std::to_string(c.stubbornUnit) + ", silent unit " +
                     std::to_string(c.deadUnit));
        ovixsim::Faults faults;
        faults.stubbornUnit = c.stubbornUnit;
        faults.deadUnit = c.deadUnit;
        SimulatedLine line(3, faults);
        const ChildRun run =
            runCli({"configure", "--port", line.device(), "--inertia", "7", "--threshold", "120",
                    "--pulse-length", "1000", "--dead-time", "5000"});
        ASSERT_FALSE(run.hung);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        const auto printed = lines(run.out);
        // The sending line, three verdicts and the summary.
        ASSERT_EQ(printed.size(), 5u) << run.out;
        EXPECT_EQ(printed[0], "sending inertia 7, threshold 120, pulse length 155 ticks "
                              "(1001.3 us), dead time 774 ticks (5000.04 us) to 3 units");
        EXPECT_EQ(std::vector<std::string>(printed.begin() + 1, printed.end()), c.verdicts);

        // The registers are read from the simulator's model once the line has stopped.
        ovixsim::DeviceModel& model = line.stoppedModel();
        for (unsigned int unit = 1; unit <= 3; ++unit) {
            // A stubborn or silent unit keeps 3, 50, 80 and 750; every other unit holds what was
            // sent, 7, 120, 155 and 774.
            const bool kept = unit == c.stubbornUnit || unit == c.deadUnit;
            EXPECT_EQ(model.configRegister(unit, 0), kept ? 3 : 7);
            EXPECT_EQ(model.configRegister(unit, 1), kept ? 50 : 120);
            EXPECT_EQ(model.configRegister(unit, 2), kept ? 80 : 155);
            EXPECT_EQ(model.configRegister(unit, 3), kept ? 750 : 774);
        }
    }
}

TEST(TrelvoCliCommands, PortNamesResolveThroughAliasesAndTheStoredSetting)
{
    struct Case
    {
        const char* name;
        int aliasNumber;        // the alias made for the simulated device
        const char* storedPort; // the settings file's comPort value, null for no file
        std::vector<std::string> arguments;
    };
    // The fourth case makes only a COM3 alias and no settings file, so scan can reach the device
    // only through the default.
    const std::vector<Case> cases = {
        {"a COMn name goes through its alias", 7, nullptr, {"scan", "--port", "COM7"}},
        {"the name is case-insensitive", 7, nullptr, {"scan", "--port", "com7"}},
        {"without --port the stored port is used", 12, "12", {"scan"}},
        {"without a settings file the port is COM3", 3, nullptr, {"scan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedLine line(2);
        // The alias ties COMn, for this case's number, to the pseudo-terminal.
        line.addAlias(c.aliasNumber, line.device());
        if (c.storedPort)
            line.storePort(c.storedPort);
        const ChildRun run = runCli(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // Two simulated units, so a working scan prints 2.
        EXPECT_EQ(run.out, "2\n");
    }
}

TEST(TrelvoCliCommands, PortsListsTheAliasesWithTheirTargetsAndTheStoredPort)
{
    SimulatedLine line(1);
    line.addAlias(4, line.device());
    // An alias whose target does not exist is listed with "(missing)".
    line.addAlias(11, "/dev/trelvo-test-missing-device");
    line.storePort("4");
    const ChildRun run = runCli({"ports"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The expected text requires COM4 to come before COM11 and each alias line to show its target.
    EXPECT_NE(run.out.find("COM aliases in " + line.dataFolder() + ":\n  COM4 -> " + line.device() +
                           "\n  COM11 -> /dev/trelvo-test-missing-device  "
                           "(missing)\n"),
              std::string::npos)
        << run.out;
    // The stored "4" is shown as COM4, with its alias path in the data folder.
    EXPECT_NE(run.out.find("Stored port: COM4 -> " + line.dataFolder() + "/com4\n"),
              std::string::npos)
        << run.out;
}

} // namespace

// Under systemd stderr is the journal: every line carries its priority, errors "<3>" and the
// engine's progress "<6>". JOURNAL_STREAM names the stream stderr is, as systemd sets it.
TEST(TrelvoCliCommands, LinesToTheJournalCarryTheirPriority)
{
    SimulatedLine line(2);
    const auto inJournal = [](const std::string& arguments) {
        // The shell sets JOURNAL_STREAM to the device and inode of its own stderr, with -L
        // following the /proc link, then exec puts trelvo-cli in its place on the same stderr, so
        // the two match.
        return ChildRun::run("/bin/sh",
                             {"-c", "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2) exec " +
                                        std::string(TRELVO_CLI_PATH) + " " + arguments});
    };
    const ChildRun scan = inJournal("scan --verbose --port " + line.device());
    ASSERT_EQ(scan.exitCode, 0) << scan.err;
    const std::vector<std::string> progress = lines(scan.err);
    // A verbose scan must write some progress to stderr, or the prefix check below would pass on
    // nothing.
    ASSERT_FALSE(progress.empty());
    // rfind with position 0 checks only the start: the line must begin with "<6>".
    for (const std::string& text : progress)
        EXPECT_EQ(text.rfind("<6>", 0), 0u) << text;

    const ChildRun failed = inJournal("scan --port /dev/trelvo-no-such-device");
    // A device that cannot be opened exits with 3.
    EXPECT_EQ(failed.exitCode, 3);
    ASSERT_FALSE(failed.err.empty());
    for (const std::string& text : lines(failed.err))
        EXPECT_EQ(text.rfind("<3>trelvo-cli: ", 0), 0u) << text;
    // Without the journal, nothing changes.
    EXPECT_EQ(runCli({"scan", "--port", "/dev/trelvo-no-such-device"}).err.rfind("trelvo-cli: ", 0),
              0u);
}
