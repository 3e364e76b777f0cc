// trelvo-cli find against several simulated lines behind the names a machine gives them:
// /dev entries, /dev/serial/by-id links and comN aliases, one device busy, two silent, two that
// answer only together.
#include "Eventually.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The by-id name given to the answering line; its row must show it.
const char* const stableName = "usb-Ovix_Line_Adapter_A1-if00-port0";

// Seven simulated lines exposed under a temporary device folder, with a separate data folder for
// the comN aliases, both passed to the CLI through environment variables.
class FindCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three units, so its row reads "3 units".
        answering = std::make_unique<SimulatedLine>(3);
        other = std::make_unique<SimulatedLine>(1, ovixsim::Faults{false, false, true, 5});
        // Opened by the test before find runs, so its row must report it busy.
        held = std::make_unique<SimulatedLine>(2);
        ovixsim::Faults silence;
        silence.silent = true;
        silentA = std::make_unique<SimulatedLine>(1, silence);
        silentB = std::make_unique<SimulatedLine>(1, silence);
        // Two lines that answer only once both have been asked.
        togetherA = std::make_unique<SimulatedLine>(1, silence);
        togetherB = std::make_unique<SimulatedLine>(1, silence);
        // find also looks in serial/by-id under the device folder, so the folder must exist before
        // links are added.
        fs::create_directories(devices.path() + "/serial/by-id");
        ::setenv("TRELVO_DEVICE_DIR", devices.path().c_str(), 1);
        ::setenv("TRELVO_DATA_DIR", data.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TRELVO_DEVICE_DIR"); }

    // Makes a line visible to find under the given name, as a link in the device folder.
    void device(const std::string& name, const SimulatedLine& line) const
    {
        fs::create_symlink(line.device(), devices.file(name));
    }

    // Held through pointers so that each test gets lines made fresh in SetUp.
    std::unique_ptr<SimulatedLine> answering, other, held, silentA, silentB, togetherA, togetherB;
    TemporaryFolder devices;
    TemporaryFolder data;
};

// The rows of find's table that start with device, each without its first word. A device is
// compared whole: /dev/pts/1 is no row of /dev/pts/15.
std::vector<std::string> rowsOf(const std::string& out, const std::string& device)
{
    std::vector<std::string> rows;
    std::istringstream table(out);
    for (std::string row; std::getline(table, row);) {
        // The first word ends at the first space; a row with no space is skipped.
        const std::size_t end = row.find(' ');
        // compare with length end requires the whole first word to equal device: for "/dev/pts/15
        // ..." and "/dev/pts/1", 11 characters are compared against 10 and differ.
        if (end != std::string::npos && row.compare(0, end, device) == 0)
            rows.push_back(row.substr(row.find_first_not_of(' ', end)));
    }
    return rows;
}

} // namespace

TEST_F(FindCommand, ProbesEveryDeviceOnceAndAllSideBySide)
{
    device("ttyUSB0", *answering);
    device("ttyUSB1", *other);
    device("ttyACM0", *held);
    device("ttyACM1", *silentA);
    device("ttyUSB7", *silentB);
    device("ttyUSB2", *togetherA);
    device("ttyUSB3", *togetherB);
    // ttyUSB0 gets two more names, a by-id link and a com7 alias, which must all fold into one
    // row.
    fs::create_symlink(devices.file("ttyUSB0"), devices.file("serial/by-id/") + stableName);
    fs::create_symlink(devices.file("ttyUSB0"), data.file("com7"));
    // The com2 alias points straight at the held device rather than at a link in the device
    // folder.
    fs::create_symlink(held->device(), data.file("com2"));
    kesto::KSerialPort holder;
    holder.setPortName(held->device());
    ASSERT_GT(holder.open(), 0);

    // Probed one after the other, the first of the two lines that answer together would wait
    // out its time-out unanswered.
    std::atomic<bool> finished{false};
    // Waits until both together lines have each received a request, then injects into each the
    // answer a one-unit device gives to its first request; only probes sent side by side get both
    // answered.
    std::thread answerBoth([&] {
        const auto asked = [](SimulatedLine& line) {
            return !line.simulator().requests().empty();
        };
        // Gives up after 60 s, or as soon as find has finished, so join never waits on a line that
        // was not asked.
        if (!eventually([&] { return finished || (asked(*togetherA) && asked(*togetherB)); },
                        60s) ||
            finished)
            return;
        for (SimulatedLine* line : {togetherA.get(), togetherB.get()})
            line->simulator().inject(
                ovixsim::DeviceModel(1).respond(line->simulator().requests().front()));
    });
    // Three seconds per probe, so a run that probed one line after another would leave one of the
    // together lines unanswered.
    const ChildRun run = runCli({"find", "--timeout", "3000"});
    // Set before join so the helper thread stops waiting if the pair was never asked.
    finished = true;
    answerBoth.join();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Exactly one row per line, however many names point at it, and that row must match rest
    // whole.
    const auto row = [&run](const SimulatedLine& line, const std::string& rest) {
        const std::vector<std::string> rows = rowsOf(run.out, line.device());
        ASSERT_EQ(rows.size(), 1u) << line.device() << " listed once under all its names\n"
                                   << run.out;
        EXPECT_TRUE(std::regex_match(rows.front(), std::regex(rest))) << rest << '\n' << run.out;
    };
    row(*answering, std::string(".*by-id/") + stableName + " COM7 +3 units");
    row(*other, "- +1 unit");
    row(*held, "COM2 +busy: .+");
    row(*silentA, "- +no answer");
    row(*silentB, "- +no answer");
    row(*togetherA, "- +1 unit");
    row(*togetherB, "- +1 unit");
    // At least the 3 s time-out passed, so the silent lines were waited out rather than skipped.
    EXPECT_GE(run.seconds, 3.0) << "the silent lines were waited for";
}

TEST_F(FindCommand, LinksTheAliasToTheOneLineFoundByItsStableName)
{
    device("ttyUSB0", *answering);
    device("ttyACM1", *silentA);
    fs::create_symlink(devices.file("ttyUSB0"), devices.file("serial/by-id/") + stableName);
    // An older alias is replaced.
    fs::create_symlink("/dev/ttyS4", data.file("com5"));

    // --link 5 makes com5 in the data folder point at the one line that answers.
    const ChildRun run = runCli({"find", "--timeout", "300", "--link", "5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string expected = devices.file("serial/by-id/") + stableName;
    // The alias points at the stable by-id name, not at ttyUSB0.
    EXPECT_EQ(fs::read_symlink(data.file("com5")).string(), expected);
    EXPECT_NE(run.out.find("COM5 -> " + expected), std::string::npos) << run.out;
}

TEST_F(FindCommand, LinksNothingUnlessExactlyOneLineAnswers)
{
    struct Case
    {
        const char* name;
        std::vector<const SimulatedLine*> lines;
    };
    const std::vector<Case> cases = {
        {"two lines answer", {answering.get(), other.get()}},
        {"no line answers", {silentA.get()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's links but keeps the serial folder.
        for (const auto& entry : fs::directory_iterator(devices.path()))
            if (fs::is_symlink(entry.symlink_status()))
                fs::remove(entry.path());
        for (std::size_t index = 0; index < c.lines.size(); ++index)
            device("ttyUSB" + std::to_string(index), *c.lines[index]);
        const ChildRun run = runCli({"find", "--timeout", "300", "--link", "3"});
        // Without exactly one answering line, find exits with 1 and leaves the alias alone.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("COM3 left unchanged"), std::string::npos) << run.err;
        // symlink_status makes a dangling link count as existing too.
        EXPECT_FALSE(fs::exists(fs::symlink_status(data.file("com3"))));
    }
}
