/*
 * Checks the download of configuration values to every receiver unit through the network harness.
 * The tests follow the order of writes and reports and the pass that reads every unit back
 * afterwards. They also cover when a download is refused and how a stop or a time-out ends one.
 * Finally they check that silent units are passed or end the download, depending on a link option,
 * with expected wire text built by requestText.
 */
#include "NetworkHarness.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

using Download = NetworkHarness;

// Command 2 writes a register; these tests treat command 1 as the read.
constexpr unsigned int writeRegister = 2;

// Four write requests to one unit, registers 0 to 3 in order.
std::vector<std::string> unitWrites(unsigned int address, std::array<unsigned int, 4> values)
{
    std::vector<std::string> texts;
    for (unsigned int reg = 0; reg < 4; ++reg)
        texts.push_back(requestText(address, writeRegister, reg, values[reg]));
    return texts;
}

TEST_F(Download, WritesEveryUnitAtTheBoundaryThenReadsAllRegistersBack)
{
    connect(3);
    // This threshold does not survive resetConfiguration: unit 1's register 1 goes out as 50, the
    // second string of expectedWire.
    network.threshold = 7;
    network.resetConfiguration();
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(unitReport(1)));
    // Taken once unit 1 has reported, so requestsFrom(mark) holds only the download and what
    // follows.
    const std::size_t mark = simulator->requests().size();
    events.clear();
    ASSERT_TRUE(network.beginDownload());
    // A second request while one is pending is accepted and logs its own preparing message, yet
    // the wire carries one set of writes and the count below finds one NetworkDownloaded.
    ASSERT_TRUE(network.beginDownload());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::NetworkDownloaded)));

    const std::vector<std::string> expectedEvents = {
        message("Preparing to download..."),
        message("Preparing to download..."),
        message("Download to unit 1 complete."),
        result(ReceiverNetwork::UnitDownloaded),
        message("Download to unit 2 complete."),
        result(ReceiverNetwork::UnitDownloaded),
        message("Download to unit 3 complete. Network download complete."),
        result(ReceiverNetwork::NetworkDownloaded),
    };
    EXPECT_EQ(events, expectedEvents);
    // These equal unitWrites(1, {3, 50, 80, 750}); the last is register 3 set to 750, bytes 00 01
    // 02 03 02 ee with checksum ec.
    std::vector<std::string> expectedWire = {"<00010200000300>", "<00010201003230>",
                                             "<00010202005051>", "<0001020302eeec>"};
    for (unsigned int unit = 2; unit <= 3; ++unit) {
        const std::vector<std::string> writes = unitWrites(unit, {3, 50, 80, 750});
        expectedWire.insert(expectedWire.end(), writes.begin(), writes.end());
    }
    EXPECT_EQ(requestsFrom(mark), expectedWire);

    // Polling resumes with a full pass: configuration registers first, unit 1 first.
    const std::size_t afterDownload = simulator->requests().size();
    ASSERT_TRUE(tickUntilEvent(unitReport(3)));
    const std::vector<std::string> readBack = requestsFrom(afterDownload);
    // 36 requests, 12 per unit: the pass starts with unit 1's register 0 read, and unit 3's reads
    // begin at index 24.
    ASSERT_EQ(readBack.size(), 36u);
    EXPECT_EQ(readBack[0], requestText(1, 1, 0));
    EXPECT_EQ(readBack[24], requestText(3, 1, 0));
    EXPECT_TRUE(recordMismatches.empty());
    EXPECT_EQ(std::count(events.begin(), events.end(), result(ReceiverNetwork::NetworkDownloaded)),
              1);
}

TEST_F(Download, ValuesAreTakenAsEachWriteIsMadeAndTheReadBackShowsWhatUnitsHold)
{
    connect(3);
    model->faults().stubbornUnit = 3;
    // A slider moved while unit 1 is being written reaches only the units after it.
    onMessage = [this](const std::string& text) {
        if (text == "Download to unit 1 complete.") {
            // Applied between unit 1 and unit 2, so unit 2 gets register 1 as 99 and register 2 as
            // 154 while unit 1 keeps what it was written.
            network.threshold = 99;
            network.setPulseLength(1000);
        }
    };
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
    ASSERT_TRUE(network.beginDownload());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::NetworkDownloaded)));

    const std::array<std::uint16_t, 4> original = {3, 50, 80, 750};
    const std::array<std::uint16_t, 4> changed = {3, 99, 154, 750};
    for (unsigned int reg = 0; reg < 4; ++reg) {
        EXPECT_EQ(model->configRegister(1, reg), original[reg]);
        EXPECT_EQ(model->configRegister(2, reg), changed[reg]);
        EXPECT_EQ(model->configRegister(3, reg), original[reg]) << "unit 3 ignores writes";
    }
    // The record holds what the unit answered to the write (its echo) ...
    EXPECT_EQ(network.getReceivers().at(2).offset, 99);
    EXPECT_EQ(network.getReceivers().at(2).pulseWidth, 154);
    // ... until the read-back pass shows the values it really keeps.
    ASSERT_TRUE(tickUntilEvent(unitReport(3)));
    // 50 is what unit 3 keeps, while unit 2 holds 99 by the loop above, so the record at index 2
    // belongs to the third unit.
    EXPECT_EQ(network.getReceivers().at(2).offset, 50);
    EXPECT_TRUE(recordMismatches.empty()) << recordMismatches.front();
}

TEST_F(Download, IsRefusedWithoutARunningScanWithUnits)
{
    connect(2);
    events.clear();
    // Refusals add no message: the only event is the scan's own.
    EXPECT_FALSE(network.beginDownload()) << "idle";
    ASSERT_TRUE(network.beginScan());
    EXPECT_FALSE(network.beginDownload()) << "searching, no units known yet";
    EXPECT_EQ(events, std::vector<std::string>{message("Begin scan for receiver units...")});
}

TEST_F(Download, AStopWaitsForTheDownloadAndTheNextFullUnit)
{
    connect(2);
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
    ASSERT_TRUE(network.beginDownload());
    ASSERT_TRUE(tickUntilEvent(message("Download to unit 1 complete.")));
    network.stop();
    const std::size_t mark = events.size();
    // After the stop the download still writes unit 2, then one full poll of unit 1 runs before
    // the stop is reported and the port closes.
    ASSERT_TRUE(tickUntil([&] { return !network.isRunning(); }, 200));
    const std::vector<std::string> tail(events.begin() + static_cast<long>(mark), events.end());
    const std::vector<std::string> expected = {
        message("Download to unit 2 complete. Network download complete."),
        result(ReceiverNetwork::NetworkDownloaded),
        unitReport(1),
        message("Scan has been stopped."),
    };
    EXPECT_EQ(tail, expected);
    EXPECT_FALSE(network.serialPort().isOpen());
}

TEST_F(Download, OneCutByATimeOutIsNotResumedAfterThePortOpensAgain)
{
    connect(2);
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(unitReport(2)));
    // The line goes quiet once unit 1 has been written.
    onMessage = [this](const std::string& text) {
        if (text == "Download to unit 1 complete.")
            model->faults().silent = true;
    };
    ASSERT_TRUE(network.beginDownload());
    ASSERT_TRUE(tickUntil([&] {
        // Each check moves the clock a second, so the wait for an answer runs out within a few
        // ticks.
        advanceClock(std::chrono::milliseconds(1000));
        return hasEvent(result(ReceiverNetwork::NoResponse));
    }));
    EXPECT_FALSE(hasEvent(message("Download to unit 2 complete.")));
    network.stop();

    model->faults().silent = false;
    ASSERT_TRUE(network.openPort(simulator->devicePath()));
    ASSERT_TRUE(network.beginScan());
    const std::size_t mark = simulator->requests().size();
    ASSERT_TRUE(tickUntilEvent(unitReport(2)));
    // Waits until unit 1 reports after unit 2, so the new scan has wrapped to the start of the
    // line.
    ASSERT_TRUE(tickUntil([&] { return events.back() == unitReport(1); }));
    // Characters 5 and 6 are the command byte, so no request since the mark may be a write.
    for (const std::string& request : requestsFrom(mark))
        EXPECT_NE(request.substr(5, 2), "02") << "no write after the new start: " << request;
}

TEST_F(Download, PastASilentUnitOnlyWithTheOptionThenEveryUnitIsReadBack)
{
    struct Case
    {
        const char* name;
        unsigned int dead;
        bool pastSilentUnits;
    };
    const Case cases[] = {
        {"the first unit silent", 1, true},
        {"a unit in the middle silent", 2, true},
        {"the last unit silent", 3, true},
        {"without the option the silence ends the download", 2, false},
    };
    // Register 0 carries inertia and register 1 threshold, taken from the network fields set
    // below.
    const std::array<unsigned int, 4> sent = {7, 99, 80, 750};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        connect(3);
        LinkOptions options;
        options.responseTimeout = 1000;
        options.retries = 1;
        options.strictAnswers = true;
        options.skipSilentUnits = true;
        options.downloadPastSilentUnits = c.pastSilentUnits;
        network.setLinkOptions(options);
        std::vector<unsigned int> silent;
        network.setSilentUnitCallback([&silent](unsigned int unit) { silent.push_back(unit); });
        network.inertia = static_cast<unsigned short>(sent[0]);
        network.threshold = static_cast<unsigned short>(sent[1]);
        // Each silence ends once the clock passes the time-out.
        const auto runUntil = [&](const std::function<bool()>& condition) {
            return tickUntil(
                [&] {
                    // The clock moves 250 ms before every check, so the 1000 ms time-out ends
                    // after about four ticks.
                    advanceClock(std::chrono::milliseconds(250));
                    return condition();
                },
                2000);
        };
        ASSERT_TRUE(network.beginScan());
        // The dead unit is set only after this, so the search finds all three units.
        ASSERT_TRUE(runUntil([&] { return hasEvent(result(ReceiverNetwork::SearchComplete)); }));
        // Silent from now on: unit 1 answers the search itself.
        model->faults().deadUnit = c.dead;
        ASSERT_TRUE(network.beginDownload());
        // It starts at the next unit boundary, once the unit being polled is done with.
        ASSERT_TRUE(runUntil([&] { return network.isDownloading(); }));
        const std::size_t mark = simulator->requests().size();
        const std::size_t silentBefore = silent.size();
        ASSERT_TRUE(runUntil([&] {
            return hasEvent(result(ReceiverNetwork::NetworkDownloaded)) ||
                   hasEvent(result(ReceiverNetwork::NoResponse));
        }));
        const std::string doneDead = "Download to unit " + std::to_string(c.dead) + " complete.";
        if (!c.pastSilentUnits) {
            EXPECT_EQ(events.back(), result(ReceiverNetwork::NoResponse));
            EXPECT_FALSE(hasEvent(message("Download to unit 3 complete.")));
            // 50 is register 1 of a unit never written, as in the first test.
            EXPECT_EQ(model->configRegister(3, 1), 50) << "units after the silent one unwritten";
            network.stop();
            continue;
        }
        const unsigned int passesWhenWritten = network.completedPasses();
        // One more completed pass, so every unit, the silent one included, has been asked during
        // the read-back.
        ASSERT_TRUE(runUntil([&] { return network.completedPasses() > passesWhenWritten; }));
        // Exactly two silent reports since the mark, both for the dead unit: one as the download
        // passes it, one in the read-back.
        EXPECT_EQ(silent.size() - silentBefore, 2u);
        EXPECT_EQ(std::count(silent.begin(), silent.end(), c.dead),
                  static_cast<long>(silent.size()))
            << "passed in the download and asked again in the read-back";
        const std::vector<std::string> wire = requestsFrom(mark);
        for (unsigned int unit = 1; unit <= 3; ++unit) {
            SCOPED_TRACE(unit);
            std::vector<std::string> writes;
            std::copy_if(wire.begin(), wire.end(), std::back_inserter(writes),
                         [unit](const std::string& request) {
                             // Characters 3 to 6 hold address and command, so this keeps only the
                             // writes to this unit.
                             return request.substr(3, 4) == requestText(unit, 2, 0).substr(3, 4);
                         });
            if (unit == c.dead) {
                ASSERT_FALSE(writes.empty());
                for (const std::string& write : writes)
                    EXPECT_EQ(write, requestText(unit, writeRegister, 0, sent[0]))
                        << "only the first register is tried";
                EXPECT_EQ(model->configRegister(unit, 1), 50);
                EXPECT_FALSE(hasEvent(message(doneDead)));
            } else {
                EXPECT_EQ(writes, unitWrites(unit, sent));
                EXPECT_EQ(model->configRegister(unit, 1), 99);
            }
            EXPECT_NE(std::find(wire.begin(), wire.end(), requestText(unit, 1, 0)), wire.end())
                << "read back";
        }
        EXPECT_EQ(
            std::count(events.begin(), events.end(), result(ReceiverNetwork::NetworkDownloaded)),
            1);
        // When unit 3 is the silent one, its completion text is missing, leaving only the network
        // message.
        EXPECT_TRUE(hasEvent(message(c.dead == 3 ? "Network download complete."
                                                 : "Download to unit 3 complete. Network "
                                                   "download complete.")));
        EXPECT_TRUE(recordMismatches.empty());
        network.stop();
        // Waits for the stop so the next case's connect starts with the network idle.
        ASSERT_TRUE(runUntil([&] { return !network.isRunning(); }));
    }
}

} // namespace
