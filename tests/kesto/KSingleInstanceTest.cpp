/*
 * Tests a per-key guard that tells a program whether another process already holds the same key.
 * The fixture points XDG_RUNTIME_DIR at a fresh folder for each test. childSees forks a child that
 * builds its own guard and reports through its exit status what it saw. The tests cover which keys
 * collide, release when a guard is destroyed, recovery after a holder is killed while its lock
 * file stays behind, and that a lock path stays directly inside the runtime folder whatever the
 * key. They also cover the fallback to a private 0700 folder under TMPDIR, and refusal when that
 * folder's name is a planted link.
 */
#include "ScopedEnvironment.h"

#include <TemporaryFolder.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KSingleInstance.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using kesto::KSingleInstance;

namespace {

// Each test gets its own runtime folder, so lock files never meet those of a running program.
class KSingleInstanceInPrivateRuntime : public ::testing::Test
{
protected:
    TemporaryFolder runtime;
    // Members are built in declaration order, so runtime already exists when its path is read
    // here.
    ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.path()};
};

// What a guard for the key reports in a fresh child process: 1 another copy runs, 0 it does not.
int childSees(const std::string& key)
{
    // A separate process shows what another program would see, not what a second guard in this
    // process sees.
    const pid_t child = ::fork();
    if (child == 0) {
        // _exit skips the atexit handlers and stdio buffers the child inherited from the test
        // process, so the child only reports its answer.
        KSingleInstance guard(key);
        ::_exit(guard.isAnotherInstanceRunning() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that died from a signal gives -1, so a crash never matches an expected 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST_F(KSingleInstanceInPrivateRuntime, anotherProcessSeesTheHolderOfTheSameKeyOnly)
{
    KSingleInstance holder("Trelvo");
    ASSERT_FALSE(holder.isAnotherInstanceRunning());
    // A second query from the holder must still answer false, so the guard does not count its own
    // lock.
    EXPECT_FALSE(holder.isAnotherInstanceRunning()) << "asking again must not see itself";

    const struct
    {
        const char* key;
        int seen;
    } cases[] = {{"Trelvo", 1}, {"Trelvo2", 0}, {"trelvo", 0}, {"Other", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(childSees(c.key), c.seen);
    }
}

TEST_F(KSingleInstanceInPrivateRuntime, destroyingTheGuardReleasesTheKey)
{
    // Held through unique_ptr so the holder can be destroyed halfway through the test.
    auto holder = std::make_unique<KSingleInstance>("Trelvo");
    ASSERT_FALSE(holder->isAnotherInstanceRunning());
    KSingleInstance waiting("Trelvo");
    EXPECT_TRUE(waiting.isAnotherInstanceRunning());
    holder.reset();
    // Once the holder is gone, the waiting guard's next query finds the key free, and the next
    // line shows that this query takes the key.
    EXPECT_FALSE(waiting.isAnotherInstanceRunning());
    EXPECT_EQ(childSees("Trelvo"), 1) << "the guard that took over holds the key now";
}

TEST_F(KSingleInstanceInPrivateRuntime, killedHolderDoesNotBlockTheNextStart)
{
    // The pipe makes the parent wait until the child really holds the key before it builds its own
    // guard.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        KSingleInstance guard("Trelvo");
        const char answer = guard.isAnotherInstanceRunning() ? 'n' : 'y';
        // Exit code 2 marks a failed write or a child that found the key taken; the parent then
        // fails on the answer it reads.
        if (::write(ready[1], &answer, 1) != 1 || answer != 'y')
            ::_exit(2);
        // The holder waits forever, so only SIGKILL ends it and no destructor or cleanup runs.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    // The parent closed its write end above, so a child that exits without writing makes this read
    // return 0 instead of hanging.
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y');

    KSingleInstance second("Trelvo");
    EXPECT_TRUE(second.isAnotherInstanceRunning());

    ::kill(holder, SIGKILL);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The lock file outlives its holder, so the next guard must not judge by the file's presence
    // alone.
    ASSERT_TRUE(::access(KSingleInstance::lockFilePath("Trelvo").c_str(), F_OK) == 0)
        << "the dead holder leaves its lock file behind";

    KSingleInstance next("Trelvo");
    EXPECT_FALSE(next.isAnotherInstanceRunning());
}

TEST_F(KSingleInstanceInPrivateRuntime, lockFileStaysInsideTheRuntimeFolder)
{
    // The keys include path separators, a parent reference, an absolute path, spaces and the empty
    // key.
    const char* keys[] = {"Trelvo", "../escape", "a/b/c", "/etc/passwd", "key with spaces", ""};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const std::string path = KSingleInstance::lockFilePath(key);
        // rfind with start position 0 is a starts-with check on the runtime folder plus a slash.
        EXPECT_EQ(path.rfind(runtime.path() + "/", 0), 0u);
        // No slash after that prefix means the lock file sits directly in the folder, not in a
        // subfolder.
        EXPECT_EQ(path.find('/', runtime.path().size() + 1), std::string::npos);
        EXPECT_NE(path.substr(runtime.path().size() + 1), "..");
    }
}

// A runtime folder that does not exist (or is not a folder) is passed over for a private one
// under the temp folder, and the guard still works there.
TEST(KSingleInstance, unusableRuntimeFolderFallsBackToAPrivateTempFolder)
{
    TemporaryFolder temp;
    const std::string notAFolder = temp.file("plain-file");
    ASSERT_TRUE(std::ofstream(notAFolder).good());
    ScopedEnvironment tmpVariable{"TMPDIR", temp.path()};
    // There are two unusable runtime values: a path whose parent does not exist, and a path that
    // names a plain file.
    for (const std::string& runtime : {temp.file("missing/runtime"), notAFolder}) {
        SCOPED_TRACE(runtime);
        ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime};
        // The expected fallback is kesto-<uid> under TMPDIR; for uid 1000 the lock is
        // <temp>/kesto-1000/Trelvo.lock.
        const std::string folder = temp.file("kesto-" + std::to_string(::getuid()));
        EXPECT_EQ(KSingleInstance::lockFilePath("Trelvo"), folder + "/Trelvo.lock");

        KSingleInstance holder("Trelvo");
        ASSERT_FALSE(holder.isAnotherInstanceRunning());
        EXPECT_EQ(childSees("Trelvo"), 1);
        struct stat info
        {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Only the owner bits may be set on the fallback folder; group and others get nothing.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

// A fallback folder name that someone else took (here a link to elsewhere) is not used.
TEST(KSingleInstance, plantedFallbackFolderIsRefused)
{
    TemporaryFolder temp, elsewhere;
    ScopedEnvironment tmpVariable{"TMPDIR", temp.path()};
    // An empty XDG_RUNTIME_DIR also sends the guard to the fallback folder.
    ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", ""};
    const std::string folder = temp.file("kesto-" + std::to_string(::getuid()));
    // The link is put at the fallback name before any guard looks for it.
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), folder.c_str()), 0);
    // An empty path means no usable place for the lock was found.
    EXPECT_EQ(KSingleInstance::lockFilePath("Trelvo"), "");
    KSingleInstance guard("Trelvo");
    EXPECT_FALSE(guard.isAnotherInstanceRunning()) << "no place for a lock lets the program run";
}
