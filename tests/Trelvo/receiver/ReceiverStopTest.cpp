/*
 * Checks how the network ends a scan. A stop asked for mid-poll takes effect only at the next unit
 * boundary, and a stop during the search still lets unit 1 finish. A time-out ends the scan by
 * itself, whatever stop is pending. Until the port closes, opening it again and starting a new
 * scan both fail. Each test drives the engine with the harness's ticks and, for the time-out, its
 * clock.
 */
#include "NetworkHarness.h"

namespace {

using Stop = NetworkHarness;

TEST_F(Stop, FinishesTheUnitThenClosesThePortAtTheBoundary)
{
    connect(3);
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(unitReport(1)));
    tick();
    tick();
    // The stop is asked for partway through unit 2's poll. The engine keeps running with its port
    // open until that unit's report.
    network.stop();
    EXPECT_TRUE(network.isRunning());
    EXPECT_TRUE(network.serialPort().isOpen());

    // Scan pressed again before the boundary: the port is still open.
    events.clear();
    // Both calls fail while the port is held, and only the failed open reports a message.
    EXPECT_FALSE(network.openPort(simulator->devicePath()));
    EXPECT_FALSE(network.beginScan());
    EXPECT_EQ(events, std::vector<std::string>{message("Failed to open serial port.")});

    ASSERT_TRUE(tickUntilEvent(message("Scan has been stopped.")));
    const std::vector<std::string> expected = {message("Failed to open serial port."),
                                               unitReport(2), message("Scan has been stopped.")};
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(network.isRunning());
    EXPECT_FALSE(network.serialPort().isOpen());
    // Once the port is closed, further ticks send nothing.
    const std::size_t sent = simulator->requests().size();
    tick();
    tick();
    EXPECT_EQ(simulator->requests().size(), sent);

    // Idle and closed: stop is harmless, and the port opens again for a new scan.
    network.stop();
    ASSERT_TRUE(network.openPort(simulator->devicePath()));
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
}

TEST_F(Stop, DuringTheSearchWaitsForTheFirstUnit)
{
    connect(2);
    ASSERT_TRUE(network.beginScan());
    // A stop asked for before the search completes still waits for unit 1's report.
    network.stop();
    ASSERT_TRUE(tickUntil([&] { return !network.isRunning(); }, 100));
    const std::vector<std::string> expected = {
        message("Serial port opened."),
        message("Begin scan for receiver units..."),
        message("Search complete. 2 receiver units detected."),
        result(ReceiverNetwork::SearchComplete),
        unitReport(1),
        message("Scan has been stopped."),
    };
    EXPECT_EQ(events, expected);
}

TEST_F(Stop, TimeOutAfterThePresetReportsTheMessageThenNoResponse)
{
    connect(3);
    model->faults().silent = true;
    // The window's answer to NoResponse: the engine is idle by then, so the port closes.
    onResult = [this](ReceiverNetwork::RequestResult value) {
        EXPECT_FALSE(network.isRunning());
        if (value == ReceiverNetwork::NoResponse)
            network.stop();
    };
    ASSERT_TRUE(network.beginScan());
    network.stop(); // a pending stop does not outlast a time-out
    tick();
    EXPECT_TRUE(network.isAwaitingResponse());
    for (int i = 0; i < 5; ++i)
        tick();
    // The time limit runs on the harness clock, not on ticks. At 4999 ms the search is still
    // waiting, and the next millisecond ends it.
    advanceClock(std::chrono::milliseconds(4999));
    tick();
    EXPECT_TRUE(network.isAwaitingResponse());
    advanceClock(std::chrono::milliseconds(1));
    tick();

    const std::vector<std::string> expected = {
        message("Serial port opened."),
        message("Begin scan for receiver units..."),
        message("Timeout. No reponse from network. Check connection."),
        result(ReceiverNetwork::NoResponse),
    };
    EXPECT_EQ(events, expected);
    EXPECT_FALSE(network.isRunning());
    EXPECT_FALSE(network.serialPort().isOpen());
    EXPECT_EQ(network.getUnitCount(), 0u);
    // Only the search frame went out before the time-out.
    EXPECT_EQ(simulator->requests(), std::vector<std::string>{"<00010301000003>"});
}

} // namespace
