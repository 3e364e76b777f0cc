/*
 * Injects device faults through the model and simulator that the NetworkHarness fixture holds,
 * then drives the receiver engine one tick at a time against a clock the test advances by hand. An
 * answer the engine cannot use is never taken as a value. The request it was waiting on stays open
 * until 5000 ms of clock have passed, and then the run ends with NoResponse. Every case resets the
 * recorded events and connects afresh, so state from one case does not reach the next.
 */
#include "NetworkHarness.h"

namespace {

using Faults = NetworkHarness;

// Each case spoils unit 1's first poll answer only after the search has completed, so the search
// answers stay whole. Six ticks later the engine must still be waiting, and the last request sent
// is the read of register 0.
TEST_F(Faults, AnswersThatAreNotUsableAreLostAndTheRequestTimesOut)
{
    struct Case
    {
        const char* name;
        std::function<void(ovixsim::DeviceModel&, ovixsim::PtySimulator&)> spoil;
    };
    const Case cases[] = {
        {"split over two deliveries",
         [](ovixsim::DeviceModel& m, ovixsim::PtySimulator&) {
             m.faults().splitDelivery = true;
         }},
        {"lead byte 00",
         [](ovixsim::DeviceModel& m, ovixsim::PtySimulator&) {
             m.faults().zeroLeadByte = true;
         }},
        {"one junk byte ahead",
         [](ovixsim::DeviceModel& m, ovixsim::PtySimulator&) {
             m.faults().garbageBytes = 1;
         }},
        {"two junk bytes ahead",
         [](ovixsim::DeviceModel& m, ovixsim::PtySimulator&) {
             m.faults().garbageBytes = 2;
         }},
        {"fifteen characters",
         [](ovixsim::DeviceModel& m, ovixsim::PtySimulator& s) {
             m.faults().silent = true;
             // The device stays silent and the injected text is one character short of a frame, so
             // no whole answer ever arrives.
             s.inject("<01010100000300");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        connect(1);
        ASSERT_TRUE(network.beginScan());
        ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
        tick(); // startPolling
        c.spoil(*model, *simulator);
        for (int i = 0; i < 6; ++i)
            tick();
        EXPECT_TRUE(network.isAwaitingResponse());
        advanceClock(std::chrono::milliseconds(5000));
        tick();
        EXPECT_EQ(events.back(), result(ReceiverNetwork::NoResponse));
        // Register 0 feeds scale, so the lost answer leaves it at its default of zero.
        EXPECT_EQ(network.getReceivers().at(0).scale, 0) << "no value from a lost answer";
        EXPECT_EQ(simulator->requests().back(), "<00010100000000>");
        network.stop();
    }
}

// The rescan's answer carries lead byte 00 and so names no units. The engine does not resend the
// search; it waits until the time-out.
TEST_F(Faults, ASearchAnswerNamingNoUnitsEndsInATimeOut)
{
    ASSERT_NO_FATAL_FAILURE(connectAfterOneScan(3));
    // Counting requests from here isolates the rescan from the first scan's traffic.
    const std::size_t mark = simulator->requests().size();

    model->faults().zeroLeadByte = true;
    ASSERT_TRUE(network.beginScan());
    for (int i = 0; i < 10; ++i)
        tick();
    EXPECT_TRUE(network.isAwaitingResponse());
    EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{"<00010301000003>"}) << "no retry";
    advanceClock(std::chrono::milliseconds(5000));
    tick();
    EXPECT_EQ(events.back(), result(ReceiverNetwork::NoResponse));
    // Events are not cleared after the first scan, so the only SearchComplete counted is the first
    // one.
    EXPECT_EQ(std::count(events.begin(), events.end(), result(ReceiverNetwork::SearchComplete)), 1);
    EXPECT_EQ(network.getUnitCount(), 0u);
    // The records of the earlier search stay as they were.
    ASSERT_EQ(network.getReceivers().size(), 3u);
    EXPECT_EQ(network.getReceivers()[0].offset, 50);
}

// Clock steps of 5000 ms on every eighth tick make each lost answer end in a time-out. A run that
// is still going therefore must not have reported one.
TEST_F(Faults, JunkOnTheLineNeverBreaksTheEngine)
{
    struct Case
    {
        const char* name;
        std::size_t garbageBytes;
        bool invalidHex;
        double dropShare;
    };
    const Case cases[] = {
        {"invalid hex digits", 0, true, 0},
        {"junk ahead of answers", 7, false, 0},
        {"junk and invalid hex", 40, true, 0},
        {"half the answers dropped", 0, false, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        connect(4);
        ASSERT_TRUE(network.beginScan());
        ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
        model->faults().garbageBytes = c.garbageBytes;
        model->faults().invalidHex = c.invalidHex;
        model->faults().dropShare = c.dropShare;
        // Every answer is either used or lost; a lost one ends the scan in a time-out.
        for (int i = 0; i < 400 && network.isRunning(); ++i) {
            tick();
            if (i % 8 == 7)
                advanceClock(std::chrono::milliseconds(5000));
        }
        if (network.isRunning())
            EXPECT_FALSE(hasEvent(result(ReceiverNetwork::NoResponse)));
        else
            EXPECT_EQ(events.back(), result(ReceiverNetwork::NoResponse));
        // Only in the invalid-hex case without junk is unit 1's report expected. There the fields
        // built from non-hex digits sum to zero.
        if (c.invalidHex && c.garbageBytes == 0) {
            // Non-hex value digits read as 0.
            ASSERT_TRUE(hasEvent(unitReport(1)));
            const Receiver& unit = network.getReceivers().at(0);
            EXPECT_EQ(unit.scale + unit.offset + unit.sensor0 + unit.sensor3avg, 0);
        }
        network.stop();
        ASSERT_TRUE(tickUntil([&] { return !network.isRunning(); }));
        // A second stop is issued on an engine that has already ended.
        network.stop();
    }
}

// After unit 1 has been reported, the simulator vanishes. Twenty ticks must neither end the run
// nor reopen the port.
TEST_F(Faults, AVanishedDeviceEndsInATimeOut)
{
    connect(2);
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(unitReport(1)));
    tick();
    tick();
    simulator->vanish();
    // The descriptor is captured to show that the engine keeps the same open port while it waits.
    const int fd = network.serialPort().fileDescriptor();
    // Each call returns at once; the engine waits for its preset, not in a loop of its own.
    for (int i = 0; i < 20; ++i)
        tick();
    EXPECT_TRUE(network.isRunning());
    EXPECT_EQ(network.serialPort().fileDescriptor(), fd);
    advanceClock(std::chrono::milliseconds(5000));
    tick();
    ASSERT_FALSE(network.isRunning());
    const std::vector<std::string> tail(events.end() - 2, events.end());
    const std::vector<std::string> expected = {
        message("Timeout. No reponse from network. Check connection."),
        result(ReceiverNetwork::NoResponse)};
    EXPECT_EQ(tail, expected);
    network.stop();
    EXPECT_FALSE(network.serialPort().isOpen());
}

} // namespace
