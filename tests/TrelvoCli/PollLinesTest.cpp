// poll over several lines at once: one table, CSV and database with the port of every row,
// and a line that goes away leaving the others polled.
#include "CsvRows.h"
#include "CtrlC.h"
#include "Eventually.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <kesto/KFileDescriptor.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Rows per port, the fourth column of a poll CSV.
std::map<std::string, std::size_t> rowsPerPort(const std::vector<CsvRow>& csv)
{
    std::map<std::string, std::size_t> counts;
    for (std::size_t i = 1; i < csv.size(); ++i)
        ++counts[csv[i][3]];
    return counts;
}

} // namespace

TEST(TrelvoCliPollLines, EveryRowOfSeveralLinesCarriesItsPort)
{
    SimulatedLine north(2);
    SimulatedLine south(3);
    TemporaryFolder folder;
    const std::string csvPath = folder.file("poll.csv");
    const std::string database = folder.file("plant.sqlite");
    const ChildRun poll = runCli({"poll", "--port", north.device(), "--port", south.device(),
                                  "--passes", "2", "--csv", csvPath, "--db", database});
    ASSERT_EQ(poll.exitCode, 0) << poll.err;
    const std::vector<CsvRow> csv = csvRows(fileText(csvPath));
    ASSERT_FALSE(csv.empty());
    EXPECT_EQ(csv.front().size(), 23u);
    ASSERT_EQ(csv.front()[3], "port");
    ASSERT_EQ(csv.front()[4], "unit");
    std::set<std::pair<std::string, std::string>> units;
    for (std::size_t i = 1; i < csv.size(); ++i) {
        ASSERT_EQ(csv[i].size(), 23u) << i;
        units.insert({csv[i][3], csv[i][4]});
    }
    const std::set<std::pair<std::string, std::string>> expected = {{north.device(), "1"},
                                                                    {north.device(), "2"},
                                                                    {south.device(), "1"},
                                                                    {south.device(), "2"},
                                                                    {south.device(), "3"}};
    EXPECT_EQ(units, expected);
    const std::map<std::string, std::size_t> counts = rowsPerPort(csv);
    EXPECT_GE(counts.at(south.device()), 6u) << "both lines did two passes";

    // The database keeps the same rows under their ports.
    for (const auto& [port, count] : counts) {
        const ChildRun history =
            runCli({"history", "--db", database, "--port", port, "--csv", "-"});
        EXPECT_EQ(csvRows(history.out).size(), count + 1) << port;
    }

    // The plain table names the line of each pass and the port of each row.
    const ChildRun plain =
        runCli({"poll", "--port", north.device(), "--port", south.device(), "--passes", "1"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("pass 1 on " + south.device() + " at "), std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("\n" + south.device() + "  3 "), std::string::npos) << plain.out;
}

TEST(TrelvoCliPollLines, ALineThatGoesAwayLeavesTheOthersPolled)
{
    SimulatedLine vanishing(2);
    SimulatedLine staying(2);
    // CSV rows name their line's device after the station.
    const auto rowsOf = [](const std::string& out, const SimulatedLine& line) {
        return occurrences(out, "," + line.device() + ",");
    };
    // Once the line to go has reported, it goes; once the other has reported twenty times
    // more, the run is ended.
    std::optional<std::size_t> stayingRowsThen;
    CtrlC ctrlC;
    const ChildRun run =
        runCli({"poll", "--port", vanishing.device(), "--port", staying.device(), "--duration",
                "40", "--csv", "-"},
               [&](pid_t child, const std::string& out) {
                   if (!stayingRowsThen && rowsOf(out, vanishing) > 0) {
                       vanishing.simulator().vanish();
                       stayingRowsThen = rowsOf(out, staying);
                   } else if (stayingRowsThen && rowsOf(out, staying) >= *stayingRowsThen + 20) {
                       ctrlC.press(child);
                   }
               });
    ASSERT_FALSE(run.hung);
    EXPECT_TRUE(ctrlC.pressed()) << "the other line was polled on\n" << run.out;
    EXPECT_EQ(run.exitCode, 4) << "the lost line is told in the exit code";
    EXPECT_NE(run.err.find("the device went away (" + vanishing.device() + ")"), std::string::npos)
        << run.err;
    const std::vector<CsvRow> csv = csvRows(run.out);
    ASSERT_GT(csv.size(), 1u);
    EXPECT_EQ(csv.back()[3], staying.device()) << "polling went on to the end";

    // One line named twice, also through an alias, is a mistake of the command line.
    staying.addAlias(4, staying.device());
    const ChildRun twice = runCli({"poll", "--port", staying.device(), "--port", "COM4"});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_NE(twice.err.find("--port COM4 names a line given before"), std::string::npos)
        << twice.err;

    // A port that cannot be opened does not keep the other line from being polled.
    const ChildRun missing = runCli(
        {"poll", "--port", "/dev/no-such-line", "--port", staying.device(), "--passes", "1"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("/dev/no-such-line"), std::string::npos) << missing.err;
    EXPECT_NE(missing.out.find("pass 1 on " + staying.device() + " at"), std::string::npos)
        << missing.out;
}

// With --reconnect a line whose adapter is pulled waits for it under the same name and is
// searched again once it is back, here with a unit more than before; without it, the end.
TEST(TrelvoCliPollLines, AReconnectingLineWaitsForItsDeviceAndSearchesAgain)
{
    SimulatedLine first(2);
    first.addAlias(7, first.device());
    std::unique_ptr<SimulatedLine> replugged;
    CtrlC ctrlC;
    bool pulled = false;
    const ChildRun run = runCli({"poll", "--port", "COM7", "--csv", "-", "--reconnect"},
                                [&](pid_t child, const std::string& out) {
                                    if (!pulled && std::count(out.begin(), out.end(), '\n') >= 4) {
                                        first.simulator().vanish();
                                        pulled = true;
                                        // The adapter comes back on another device; the alias
                                        // follows it, as the stable by-id names do.
                                        replugged = std::make_unique<SimulatedLine>(3);
                                        first.addAlias(7, replugged->device());
                                    } else if (out.find(",COM7,3,") != std::string::npos) {
                                        ctrlC.press(child);
                                    }
                                });
    ASSERT_FALSE(run.hung) << run.err;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string alias = first.dataFolder() + "/com7";
    const auto wentAway =
        run.err.find("the device went away (" + alias + "); waiting for COM7 to come back\n");
    EXPECT_NE(wentAway, std::string::npos) << run.err;
    const auto back = run.err.find("COM7 is back (" + alias + "); searching the line again\n");
    EXPECT_NE(back, std::string::npos) << run.err;
    EXPECT_GT(back, wentAway) << run.err;
}

namespace {

// Waits for the next time a file that was opened is closed again, as each try to open a port
// ends when the port turns out to be no line.
class CloseWatch
{
public:
    explicit CloseWatch(const std::string& path)
        : watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
          added_(::inotify_add_watch(watch_.get(), path.c_str(), IN_CLOSE) >= 0)
    {}

    bool awaitClose(std::chrono::milliseconds limit) const
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (added_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{watch_.get(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0)
                return false;
            alignas(inotify_event) char events[4096];
            if (::read(watch_.get(), events, sizeof events) > 0)
                return true;
        }
        return false;
    }

private:
    kesto::KFileDescriptor watch_;
    bool added_;
};

} // namespace

// A device that is not back at the first try is tried again until it is: the line is found
// again only after a try that failed.
TEST(TrelvoCliPollLines, AReconnectingLineTriesAgainUntilItsDeviceIsBack)
{
    SimulatedLine replugged(3);
    SimulatedLine first(2);
    first.addAlias(7, first.device());
    // Until the adapter is back its name leads to a file that is no line, so that each try to
    // open it can be seen.
    const std::string notALine = first.dataFolder() + "/not-a-line";
    std::ofstream(notALine).close();
    const CloseWatch tries(notALine);
    std::atomic<bool> pulled{false};
    std::atomic<bool> triedInVain{false};
    CtrlC ctrlC;
    std::thread plugBack([&] {
        if (!eventually([&] { return pulled.load(); }, 30s) || !tries.awaitClose(30s))
            return;
        triedInVain = true;
        first.addAlias(7, replugged.device());
    });
    const ChildRun run = runCli({"poll", "--port", "COM7", "--csv", "-", "--reconnect"},
                                [&](pid_t child, const std::string& out) {
                                    if (!pulled && std::count(out.begin(), out.end(), '\n') >= 4) {
                                        first.addAlias(7, notALine);
                                        first.simulator().vanish();
                                        pulled = true;
                                    } else if (out.find(",COM7,3,") != std::string::npos) {
                                        ctrlC.press(child);
                                    }
                                });
    plugBack.join();
    ASSERT_FALSE(run.hung) << run.err;
    EXPECT_TRUE(triedInVain);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(
        run.err.find("COM7 is back (" + first.dataFolder() + "/com7); searching the line again\n"),
        std::string::npos)
        << run.err;
}
