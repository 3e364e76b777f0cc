/*
 * Tests existence checks, the data folder lookup and folder creation. The data folder comes from
 * TRELVO_DATA_DIR, or from the build-time TRELVO_MACHINE_DATA_DIR when that variable is unset or
 * empty. makeDirectory creates every missing parent with mode 02775 whatever the umask, and when
 * run as root it gives new folders the dialout group. Folders that already existed keep their
 * group.
 */
#include "ScopedEnvironment.h"

#include <TemporaryFolder.h>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <kesto/KSystemUtil.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using kesto::KSystemUtil;

TEST(KSystemUtil, fileExistsForEveryKindOfEntryThatIsThere)
{
    TemporaryFolder folder;
    std::ofstream(folder.file("settings.ovix")) << "x";
    // A relative link target is resolved against the link's own folder, so this link points at
    // settings.ovix beside it.
    ASSERT_EQ(::symlink("settings.ovix", folder.file("link").c_str()), 0);
    ASSERT_EQ(::symlink("missing", folder.file("dangling").c_str()), 0);

    const struct
    {
        std::string path;
        bool exists;
    } cases[] = {
        {folder.file("settings.ovix"), true}, {folder.path(), true},
        {folder.file("link"), true},          {folder.file("missing"), false},
        {folder.file("dangling"), false},     {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The dangling link is reported missing, so existence follows links to their target.
        EXPECT_EQ(KSystemUtil::fileExists(c.path), c.exists);
    }
}

TEST(KSystemUtil, machineDataDirectoryComesFromTheEnvironmentWhenSet)
{
    {
        ScopedEnvironment set("TRELVO_DATA_DIR", "/srv/trelvo data");
        EXPECT_EQ(KSystemUtil::machineDataDirectory(), "/srv/trelvo data");
    }
    {
        ScopedEnvironment empty("TRELVO_DATA_DIR", "");
        // An empty value counts as unset and gives the build-time default.
        EXPECT_EQ(KSystemUtil::machineDataDirectory(), TRELVO_MACHINE_DATA_DIR);
    }
    // The variable is set and then removed, so the lookup sees no variable at all rather than an
    // empty one.
    ScopedEnvironment set("TRELVO_DATA_DIR", "x");
    ::unsetenv("TRELVO_DATA_DIR");
    EXPECT_EQ(KSystemUtil::machineDataDirectory(), TRELVO_MACHINE_DATA_DIR);
}

TEST(KSystemUtil, makeDirectoryCreatesMissingParentsGroupWritable)
{
    TemporaryFolder folder;
    std::ofstream(folder.file("plain")) << "x";
    const std::string nested = folder.file("var/lib/trelvo");

    // A 022 umask would clear group write, so getting 0775 shows the mode is set explicitly. The
    // old mask is put back at once.
    const mode_t previousMask = ::umask(022);
    const bool made = KSystemUtil::makeDirectory(nested);
    ::umask(previousMask);
    ASSERT_TRUE(made);
    for (const std::string& created : {folder.file("var"), folder.file("var/lib"), nested}) {
        SCOPED_TRACE(created);
        struct stat info = {};
        ASSERT_EQ(::stat(created.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The setgid bit 02000 makes files and folders made inside take this folder's group.
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(02775));
    }

    EXPECT_TRUE(KSystemUtil::makeDirectory(nested)) << "an existing folder is fine";
    // A trailing slash on an existing folder is accepted.
    EXPECT_TRUE(KSystemUtil::makeDirectory(nested + "/"));
    EXPECT_FALSE(KSystemUtil::makeDirectory(folder.file("plain"))) << "a file is no folder";
    // A path that runs through a plain file cannot be created.
    EXPECT_FALSE(KSystemUtil::makeDirectory(folder.file("plain/sub")));
    EXPECT_FALSE(KSystemUtil::makeDirectory(""));
}

TEST(KSystemUtil, makeDirectoryAsRootHandsNewFoldersToTheSerialPortUsers)
{
    const struct group* dialout = ::getgrnam("dialout");
    // The test is skipped unless it runs as root and a dialout group exists.
    if (::geteuid() != 0 || dialout == nullptr)
        GTEST_SKIP() << "needs root and a dialout group";
    const gid_t serialPortUsers = dialout->gr_gid;
    TemporaryFolder folder;
    const std::string existing = folder.file("lib");
    // This folder is made directly by root with 0755, before makeDirectory runs.
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    const std::string nested = existing + "/trelvo/data";

    ASSERT_TRUE(KSystemUtil::makeDirectory(nested));
    for (const std::string& created : {existing + "/trelvo", nested}) {
        SCOPED_TRACE(created);
        struct stat info = {};
        ASSERT_EQ(::stat(created.c_str(), &info), 0);
        EXPECT_EQ(info.st_gid, serialPortUsers);
        EXPECT_EQ(info.st_mode & 07777, static_cast<mode_t>(02775)) << "setgid survives";
    }
    struct stat before = {};
    ASSERT_EQ(::stat(existing.c_str(), &before), 0);
    // The folder made before the call is expected to keep group 0.
    EXPECT_EQ(before.st_gid, 0u) << "a folder that was already there keeps its group";
}
