// poll --db: every unit report reaches the database, as history reads it back.
#include "CsvRows.h"
#include "RunCli.h"
#include "SimulatedLine.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Unit and the eight sensor values: what a poll CSV row and a history row share.
CsvRow pollValues(const CsvRow& row)
{
    return CsvRow(row.begin() + 1, row.begin() + 10);
}

CsvRow historyValues(const CsvRow& row)
{
    CsvRow values = {row[3]};
    values.insert(values.end(), row.begin() + 8, row.begin() + 16);
    return values;
}

} // namespace

TEST(TrelvoCliPollDatabase, KeepsEveryUnitReportUnderItsStationAndPort)
{
    SimulatedLine line(3);
    TemporaryFolder folder;
    const std::string database = folder.file("plant.sqlite");
    const std::string csv = folder.file("poll.csv");
    const ChildRun poll = runCli({"poll", "--port", line.device(), "--passes", "3", "--db",
                                  database, "--station", "north", "--csv", csv});
    ASSERT_EQ(poll.exitCode, 0) << poll.err;
    EXPECT_EQ(poll.err, "");
    const std::vector<CsvRow> polled = csvRows(fileText(csv));
    ASSERT_EQ(polled.size(), 10u) << "header and three passes of three units";

    const ChildRun history = runCli({"history", "--db", database, "--csv", "-"});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const std::vector<CsvRow> kept = csvRows(history.out);
    ASSERT_EQ(kept.size(), polled.size());
    // Reports of one millisecond may come back in any order among themselves.
    std::vector<CsvRow> keptValues, polledValues;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        ASSERT_EQ(kept[i].size(), 16u);
        EXPECT_EQ(kept[i][1], "north");
        EXPECT_EQ(kept[i][2], line.device());
        keptValues.push_back(historyValues(kept[i]));
        polledValues.push_back(pollValues(polled[i]));
    }
    std::sort(keptValues.begin(), keptValues.end());
    std::sort(polledValues.begin(), polledValues.end());
    EXPECT_EQ(keptValues, polledValues);

    // Without --station the readings go under the host name, beside the earlier ones.
    ASSERT_EQ(runCli({"poll", "--port", line.device(), "--passes", "1", "--db", database}).exitCode,
              0);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const ChildRun byHost = runCli({"history", "--db", database, "--station", host, "--csv", "-"});
    EXPECT_EQ(csvRows(byHost.out).size(), 4u) << byHost.out;
}

TEST(TrelvoCliPollDatabase, ATargetThatCannotBeMadeStopsBeforeTheLineIsUsed)
{
    SimulatedLine line(2);
    TemporaryFolder folder;
    const ChildRun run = runCli({"poll", "--port", line.device(), "--passes", "1", "--db",
                                 folder.file("missing/plant.sqlite")});
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.err.find("missing/plant.sqlite"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "") << "nothing polled";
    EXPECT_EQ(line.stoppedModel().configRegister(1, 0), 3);
}

// Ctrl-C, a stop by the service manager and a closed terminal or SSH session all end the poll
// the same orderly way: every report it showed is in the database.
TEST(TrelvoCliPollDatabase, EverySignalThatEndsAPollKeepsEveryShownReport)
{
    SimulatedLine line(2);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        TemporaryFolder folder;
        const std::string database = folder.file("plant.sqlite");
        bool sent = false;
        const ChildRun poll =
            runCli({"poll", "--port", line.device(), "--csv", "-", "--db", database},
                   [&](pid_t child, const std::string& out) {
                       if (!sent && std::count(out.begin(), out.end(), '\n') >= 5) {
                           ::kill(child, signalNumber);
                           sent = true;
                       }
                   });
        ASSERT_FALSE(poll.hung) << strsignal(signalNumber);
        EXPECT_EQ(poll.exitCode, 0) << strsignal(signalNumber) << ": " << poll.err;
        const std::size_t shown = csvRows(poll.out).size() - 1;
        EXPECT_GE(shown, 4u);

        const ChildRun history = runCli({"history", "--db", database, "--csv", "-"});
        ASSERT_EQ(history.exitCode, 0) << history.err;
        EXPECT_EQ(csvRows(history.out).size() - 1, shown) << strsignal(signalNumber);
    }
}
