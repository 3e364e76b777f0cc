/*
 * Drives the receiver network against a simulated line through the shared harness. It checks the
 * order of reports, the requests that reach the wire and how many process calls each stage takes.
 * A scan sends one search frame, then polls each detected unit in address order and starts again
 * at unit 1 for as long as it runs. A unit's first poll reads its four registers before its
 * sensors and averages, and later polls skip the registers. Reports reach the test through
 * callbacks, which a network may lack without changing what it sends.
 */
#include "NetworkHarness.h"

namespace {

using Scan = NetworkHarness;

constexpr unsigned int readRegister = 1;
constexpr unsigned int readSensor = 3;
constexpr unsigned int readAverage = 4;

// Builds the requests that one unit's poll puts on the wire: registers 0 to 3 for each command in
// turn. That gives twelve requests with the configuration read and eight without.
std::vector<std::string> unitPoll(unsigned int address, bool withConfiguration)
{
    std::vector<std::string> texts;
    for (const unsigned int command : {readRegister, readSensor, readAverage}) {
        if (command == readRegister && !withConfiguration)
            continue;
        for (unsigned int reg = 0; reg < 4; ++reg)
            texts.push_back(requestText(address, command, reg));
    }
    return texts;
}

TEST_F(Scan, FindsThreeUnitsAndPollsThemForEver)
{
    connect(3);
    ASSERT_TRUE(network.beginScan());
    EXPECT_FALSE(network.beginScan()) << "a running scan is not restarted";

    // Process calls from one receiver report to the next: the search takes two, every unit
    // then 25 in the first pass (twelve exchanges and the boundary) and 17 in later ones.
    std::vector<int> ticksPerStage;
    for (const std::string& event :
         {result(ReceiverNetwork::SearchComplete), unitReport(1), unitReport(2), unitReport(3),
          unitReport(1), unitReport(2), unitReport(3)}) {
        const int before = ticks;
        const std::size_t eventsBefore = events.size();
        // Waits for exactly one new report before timing the stage, so each entry in ticksPerStage
        // covers one step of the scan.
        ASSERT_TRUE(tickUntil([&] { return events.size() > eventsBefore; })) << event;
        EXPECT_EQ(events.back(), event);
        ticksPerStage.push_back(ticks - before);
        if (event == result(ReceiverNetwork::SearchComplete)) {
            // When the search result arrives, only the search frame has gone out.
            EXPECT_EQ(simulator->requests().size(), 1u);
        }
        if (ticksPerStage.size() == 2) {
            EXPECT_EQ(simulator->requests().size(), 13u) << "twelve exchanges before unit 1";
        }
    }
    EXPECT_EQ(ticksPerStage, (std::vector<int>{2, 25, 25, 25, 17, 17, 17}));

    const std::vector<std::string> expectedEvents = {
        message("Serial port opened."),
        message("Begin scan for receiver units..."),
        message("Search complete. 3 receiver units detected."),
        result(ReceiverNetwork::SearchComplete),
        unitReport(1),
        unitReport(2),
        unitReport(3),
        unitReport(1),
        unitReport(2),
        unitReport(3),
    };
    EXPECT_EQ(events, expectedEvents);
    EXPECT_TRUE(recordMismatches.empty()) << recordMismatches.front();

    // The search frame comes first, then three units polled with their registers, then the same
    // three without.
    std::vector<std::string> expectedWire = {"<00010301000003>"};
    for (const bool firstPass : {true, false}) {
        for (unsigned int unit = 1; unit <= 3; ++unit) {
            const std::vector<std::string> poll = unitPoll(unit, firstPass);
            expectedWire.insert(expectedWire.end(), poll.begin(), poll.end());
        }
    }
    EXPECT_EQ(simulator->requests(), expectedWire);

    // The units are held in address order, numbered from 1.
    EXPECT_EQ(network.getUnitCount(), 3u);
    ASSERT_EQ(network.getReceivers().size(), 3u);
    for (unsigned int unit = 1; unit <= 3; ++unit)
        EXPECT_EQ(network.getReceivers()[unit - 1].address, unit);
}

TEST_F(Scan, TheUnitAfterTheLastIsUnitOneReadWithoutItsConfiguration)
{
    // One unit and the most a lead byte can name.
    for (const unsigned int units : {1u, 255u}) {
        SCOPED_TRACE(units);
        connect(units);
        ASSERT_TRUE(network.beginScan());
        ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
        ASSERT_EQ(network.getUnitCount(), units);
        // Allows 25 ticks per unit for the first pass, plus a margin of 10.
        ASSERT_TRUE(tickUntilEvent(unitReport(units), static_cast<int>(units) * 25 + 10));
        const std::size_t afterLast = simulator->requests().size();
        const std::size_t eventsAfterLast = events.size();
        ASSERT_TRUE(tickUntil([&] { return events.size() > eventsAfterLast; }));
        EXPECT_EQ(events.back(), unitReport(1));
        // Wrapping round, unit 1 is polled again with eight requests, and its registers are not
        // read a second time.
        EXPECT_EQ(requestsFrom(afterLast), unitPoll(1, false));
        EXPECT_TRUE(recordMismatches.empty());
        // Stopping and waiting for the engine to go idle lets the next count connect to a fresh
        // line with an empty event log.
        network.stop();
        ASSERT_TRUE(tickUntil([&] { return !network.isRunning(); }));
        events.clear();
    }
}

TEST_F(Scan, UnsetCallbacksDropTheReportsButNotTheWork)
{
    connect(2);
    ovixsim::DeviceModel unwiredModel(2);
    ovixsim::PtySimulator unwiredLine(unwiredModel);
    ReceiverNetwork unwired;
    ASSERT_TRUE(unwired.openPort(unwiredLine.devicePath()));
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(unwired.beginScan());
    // The loop runs 86 times: the search's 2 ticks, two first polls of 25 and two later ones of
    // 17. That ends on unit 2's second report.
    for (int i = 0; i < 2 + 2 * 25 + 2 * 17; ++i) {
        tick();
        unwired.process();
        unwiredLine.pump();
    }
    EXPECT_EQ(events.back(), unitReport(2));
    // The network without callbacks sends the very same requests and finds the same units.
    EXPECT_EQ(unwiredLine.requests(), simulator->requests());
    EXPECT_EQ(unwired.getUnitCount(), 2u);
}

} // namespace
