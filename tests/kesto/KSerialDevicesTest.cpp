// Serial devices under all their names, and the COMn aliases a port look-up would find.
#include "TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KPortName.h>
#include <kesto/KSerialDevices.h>

namespace fs = std::filesystem;
using kesto::KPortName;
using kesto::KSerialDevices;

TEST(KSerialDevices, ListsEachDeviceOnceWithItsStableNames)
{
    TemporaryFolder root;
    const fs::path devices = fs::path(root.path()) / "dev";
    const fs::path byId = fs::path(root.path()) / "by-id";
    fs::create_directories(devices);
    fs::create_directories(byId);
    std::ofstream(devices / "real-adapter").put('\n');
    const std::string adapter = fs::canonical(devices / "real-adapter").string();
    fs::create_symlink(adapter, devices / "ttyUSB7");
    fs::create_symlink(devices / "console", devices / "ttyprintk"); // no serial line name
    fs::create_symlink(adapter, byId / "usb-Maker_Adapter_B-if00");
    fs::create_symlink(adapter, byId / "usb-Maker_Adapter_A-if00");
    fs::create_symlink(devices / "unplugged", byId / "usb-Gone-if00"); // leads nowhere

    const auto found = KSerialDevices::list({devices.string(), byId.string()});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, adapter);
    EXPECT_EQ(found[0].stableNames,
              (std::vector<std::string>{(byId / "usb-Maker_Adapter_A-if00").string(),
                                        (byId / "usb-Maker_Adapter_B-if00").string()}));
}

TEST(KSerialDevices, TakesAsAliasesExactlyTheFilesACOMnLookUpWouldOpen)
{
    TemporaryFolder folder;
    struct Case
    {
        const char* file;
        int number; // 0: not an alias
    };
    const Case cases[] = {{"com3", 3}, {"com12", 12}, {"COM4", 0},     {"com03", 0},
                          {"com0", 0}, {"comx", 0},   {"com5.bak", 0}, {"settings.ovix", 0}};
    for (const Case& c : cases) {
        fs::create_symlink("/dev/null", fs::path(folder.path()) / c.file);
        EXPECT_EQ(KPortName::aliasNumber(c.file), c.number) << c.file;
        if (c.number > 0) {
            const std::string port = KPortName::comName(static_cast<unsigned int>(c.number));
            EXPECT_EQ(port, "COM" + std::to_string(c.number));
            EXPECT_EQ(KPortName::aliasName(KPortName::comNumber(port)), c.file);
        }
    }
    fs::create_symlink(fs::path(folder.path()) / "nothing", fs::path(folder.path()) / "com9");

    const auto aliases = KSerialDevices::aliases(folder.path());
    std::vector<std::pair<int, bool>> listed;
    for (const auto& alias : aliases)
        listed.emplace_back(alias.number, alias.reachable);
    EXPECT_EQ(listed, (std::vector<std::pair<int, bool>>{{3, true}, {9, false}, {12, true}}));
    EXPECT_EQ(aliases.front().target, "/dev/null");
}
