// trelvo-cli find against several simulated lines behind the names a machine gives them:
// /dev entries, /dev/serial/by-id links and comN aliases, one device busy, two silent.
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <memory>
#include <regex>

namespace fs = std::filesystem;

namespace {

const char* const stableName = "usb-Ovix_Line_Adapter_A1-if00-port0";

class FindCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        answering = std::make_unique<SimulatedLine>(3);
        other = std::make_unique<SimulatedLine>(1, ovixsim::Faults{false, false, true, 5});
        held = std::make_unique<SimulatedLine>(2);
        ovixsim::Faults silence;
        silence.silent = true;
        silentA = std::make_unique<SimulatedLine>(1, silence);
        silentB = std::make_unique<SimulatedLine>(1, silence);
        fs::create_directories(devices.path() + "/serial/by-id");
        ::setenv("TRELVO_DEVICE_DIR", devices.path().c_str(), 1);
        ::setenv("TRELVO_DATA_DIR", data.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TRELVO_DEVICE_DIR"); }

    void device(const std::string& name, const SimulatedLine& line) const
    {
        fs::create_symlink(line.device(), devices.file(name));
    }

    std::unique_ptr<SimulatedLine> answering, other, held, silentA, silentB;
    TemporaryFolder devices;
    TemporaryFolder data;
};

// True when part stands in text exactly once.
bool once(const std::string& text, const std::string& part)
{
    const std::size_t first = text.find(part);
    return first != std::string::npos && text.find(part, first + 1) == std::string::npos;
}

} // namespace

TEST_F(FindCommand, ProbesEveryDeviceOnceAndAllSideBySide)
{
    device("ttyUSB0", *answering);
    device("ttyUSB1", *other);
    device("ttyACM0", *held);
    device("ttyACM1", *silentA);
    device("ttyUSB7", *silentB);
    fs::create_symlink(devices.file("ttyUSB0"), devices.file("serial/by-id/") + stableName);
    fs::create_symlink(devices.file("ttyUSB0"), data.file("com7"));
    fs::create_symlink(held->device(), data.file("com2"));
    kesto::KSerialPort holder;
    holder.setPortName(held->device());
    ASSERT_GT(holder.open(), 0);

    const ChildRun run = runCli({"find", "--timeout", "700"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const SimulatedLine* line :
         {answering.get(), other.get(), held.get(), silentA.get(), silentB.get()})
        EXPECT_TRUE(once(run.out, line->device()))
            << line->device() << " listed once under all its names\n"
            << run.out;
    const auto row = [&run](const SimulatedLine& line, const std::string& rest) {
        EXPECT_TRUE(std::regex_search(run.out, std::regex(line.device() + " +" + rest + "\n")))
            << rest << '\n'
            << run.out;
    };
    row(*answering, std::string(".*by-id/") + stableName + " COM7 +3 units");
    row(*other, "- +1 unit");
    row(*held, "COM2 +busy: .+");
    row(*silentA, "- +no answer");
    row(*silentB, "- +no answer");
    // Two silent lines waited for side by side: one time-out, not two.
    EXPECT_GE(run.seconds, 0.7);
    EXPECT_LT(run.seconds, 1.3);
}

TEST_F(FindCommand, LinksTheAliasToTheOneLineFoundByItsStableName)
{
    device("ttyUSB0", *answering);
    device("ttyACM1", *silentA);
    fs::create_symlink(devices.file("ttyUSB0"), devices.file("serial/by-id/") + stableName);
    // An older alias is replaced.
    fs::create_symlink("/dev/ttyS4", data.file("com5"));

    const ChildRun run = runCli({"find", "--timeout", "300", "--link", "5"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string expected = devices.file("serial/by-id/") + stableName;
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
        for (const auto& entry : fs::directory_iterator(devices.path()))
            if (fs::is_symlink(entry.symlink_status()))
                fs::remove(entry.path());
        for (std::size_t index = 0; index < c.lines.size(); ++index)
            device("ttyUSB" + std::to_string(index), *c.lines[index]);
        const ChildRun run = runCli({"find", "--timeout", "300", "--link", "3"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("COM3 left unchanged"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(fs::symlink_status(data.file("com3"))));
    }
}
