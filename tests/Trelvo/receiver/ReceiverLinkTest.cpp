// The engine's opt-in link handling (time-out, retries, strict answers, silent units) and the
// decisions taken at a unit boundary.
#include "NetworkHarness.h"

#include <algorithm>
#include <cstdlib>

namespace {

using Link = NetworkHarness;

constexpr unsigned int readRegister = 1;
constexpr unsigned int writeRegister = 2;
constexpr unsigned int readSensor = 3;
constexpr unsigned int readAverage = 4;

LinkOptions strictOptions(unsigned int retries, bool skipSilentUnits)
{
    LinkOptions options;
    options.responseTimeout = 1000;
    options.retries = retries;
    options.strictAnswers = true;
    options.skipSilentUnits = skipSilentUnits;
    return options;
}

// A response frame as a unit would send it, with the check byte given or computed.
std::string answerText(unsigned int lead, unsigned int address, unsigned int command,
                       unsigned int reg, unsigned int value)
{
    std::string text = requestText(address, command, reg, value);
    // requestText puts 00 in the lead place; its check byte then lacks the lead.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", lead);
    text.replace(1, 2, digits);
    const unsigned int check = std::stoul(text.substr(13, 2), nullptr, 16) ^ lead;
    std::snprintf(digits, sizeof digits, "%02x", check);
    text.replace(13, 2, digits);
    return text;
}

TEST_F(Link, TheUnitBoundaryChoosesWhatComesNext)
{
    struct Case
    {
        const char* name;
        // Reports of unit 2 to wait for before acting (its last register read), then what
        // the operator asks.
        int unitTwoReports;
        bool stop;
        bool download;
        // The request after the boundary; empty when the engine stops there.
        std::string nextRequest;
        const char* lastEvent;
    };
    const Case cases[] = {
        {"first pass goes to the next unit's registers", 0, false, false,
         requestText(2, readRegister, 0), nullptr},
        {"the last unit wraps to unit 1's sensors", 1, false, false, requestText(1, readSensor, 0),
         nullptr},
        {"a download starts with unit 1", 1, false, true, requestText(1, writeRegister, 0, 3),
         "message: Preparing to download..."},
        {"a stop wins over a download asked with it", 1, true, true, "",
         "message: Scan has been stopped."},
        {"a stop alone ends the scan", 0, true, false, "", "message: Scan has been stopped."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        connect(2);
        ASSERT_TRUE(network.beginScan());
        const std::string waitFor = c.unitTwoReports > 0 ? unitReport(2) : unitReport(1);
        ASSERT_TRUE(tickUntilEvent(waitFor));
        // The unit's report comes from its last response step; the boundary is the next step.
        if (c.stop)
            network.stop();
        if (c.download) {
            ASSERT_TRUE(network.beginDownload());
        }
        const std::size_t mark = simulator->requests().size();
        tickUntil([&] { return !requestsFrom(mark).empty() || !network.isRunning(); }, 3);
        const std::vector<std::string> sent = requestsFrom(mark);
        if (c.nextRequest.empty()) {
            EXPECT_TRUE(sent.empty());
            EXPECT_FALSE(network.isRunning());
            EXPECT_FALSE(network.serialPort().isOpen());
        } else {
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.front(), c.nextRequest);
        }
        if (c.lastEvent != nullptr) {
            EXPECT_EQ(events.back(), c.lastEvent);
        }
        network.stop();
        tickUntil([&] { return !network.isRunning(); });
    }
}

TEST_F(Link, ARescanForgetsTheUnitsSoNoDownloadCanStartDuringIt)
{
    ASSERT_NO_FATAL_FAILURE(connectAfterOneScan(3));
    const std::size_t mark = simulator->requests().size();
    ASSERT_TRUE(network.beginScan());
    EXPECT_EQ(network.getUnitCount(), 0u);
    EXPECT_FALSE(network.beginDownload());
    ASSERT_TRUE(tickUntilEvent(unitReport(3)));
    for (const std::string& request : requestsFrom(mark))
        EXPECT_NE(request.substr(5, 2), "02") << "no write: " << request;
}

TEST_F(Link, StrictAnswersRejectEveryMalformedOrForeignAnswerAndRetry)
{
    // Injected in place of unit 1's answer to "read configuration register 0".
    const struct
    {
        const char* name;
        std::string answer;
    } cases[] = {
        {"wrong check byte", "<0101010000030a>"},
        {"non-hex value", answerText(1, 1, readRegister, 0, 3).replace(9, 4, "00g3")},
        {"upper-case X in the check", answerText(1, 1, readRegister, 0, 3).replace(13, 1, "x")},
        {"another unit's answer", answerText(1, 2, readRegister, 0, 7)},
        {"another command's answer", answerText(1, 1, readSensor, 0, 7)},
        {"another register's answer", answerText(1, 1, readRegister, 1, 7)},
        {"lead byte 00", answerText(0, 1, readRegister, 0, 7)},
        {"no closing delimiter", answerText(1, 1, readRegister, 0, 7).replace(15, 1, ")")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        recordMismatches.clear();
        connect(1);
        network.setLinkOptions(strictOptions(1, false));
        ASSERT_TRUE(network.beginScan());
        ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
        tick(); // startPolling
        model->faults().silent = true;
        const std::size_t mark = simulator->requests().size();
        tick(); // the request, unanswered
        simulator->inject(c.answer);
        model->faults().silent = false;
        tick(); // the foreign answer: lost, the request goes out again
        ASSERT_TRUE(tickUntilEvent(unitReport(1)));
        const std::vector<std::string> sent = requestsFrom(mark);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], requestText(1, readRegister, 0));
        EXPECT_EQ(sent[1], sent[0]) << "the same request again";
        EXPECT_EQ(network.getReceivers()[0].scale, 3);
        EXPECT_TRUE(recordMismatches.empty());
        EXPECT_EQ(network.unitLinks()[0].retries, 1u);
        EXPECT_EQ(network.unitLinks()[0].timeOuts, 0u);
        EXPECT_TRUE(network.unitLinks()[0].online);
        network.stop();
        tickUntil([&] { return !network.isRunning(); });
    }
}

TEST_F(Link, StaleInputIsDiscardedAndAnAnswerBehindJunkOrInHalvesIsFound)
{
    connect(2);
    network.setLinkOptions(strictOptions(0, false));
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
    // A stale answer on the line before every request: it names register values of its own.
    for (int i = 0; i < 3; ++i) {
        simulator->inject(answerText(2, 1, readRegister, 0, 0x1234));
        tick();
    }
    model->faults().garbageBytes = 3;
    ASSERT_TRUE(tickUntilEvent(unitReport(1)));
    model->faults().garbageBytes = 0;
    model->faults().splitDelivery = true;
    ASSERT_TRUE(tickUntilEvent(unitReport(2)));
    EXPECT_TRUE(recordMismatches.empty());
    EXPECT_EQ(network.getReceivers()[0].scale, 3);
    EXPECT_EQ(network.unitLinks()[0].timeOuts + network.unitLinks()[1].timeOuts, 0u);
    EXPECT_TRUE(network.isRunning());
}

TEST_F(Link, ADeviceThatAnswersOneRequestLateNeverShiftsAValue)
{
    connect(3);
    // A late answer that echoes its request is an older reading of the right register: the
    // values may lag a little, but a register's value never lands in another register.
    std::vector<std::string> shifted;
    network.setReceiverCallback([&](unsigned int index, Receiver& r) {
        events.push_back(unitReport(index));
        const bool configurationKept =
            r.scale == 3 && r.offset == 50 && r.pulseWidth == 80 && r.deadTime == 750;
        // Each register's signal stays near its own baseline, far from the others'.
        const int values[] = {r.sensor0,    r.sensor1,    r.sensor2,    r.sensor3,
                              r.sensor0avg, r.sensor1avg, r.sensor2avg, r.sensor3avg};
        bool sensorsInRange = true;
        for (unsigned int reg = 0; reg < 8; ++reg) {
            const int near = model->sensorAverage(index, reg % 4);
            sensorsInRange = sensorsInRange && std::abs(values[reg] - near) <= 130;
        }
        if (!configurationKept || !sensorsInRange)
            shifted.push_back("unit " + std::to_string(index));
    });
    network.setLinkOptions(strictOptions(2, true));
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(unitReport(3)));
    model->faults().lateByOne = true;
    // Every answer now echoes the request before; time runs on so silences end.
    for (int i = 0; i < 400 && network.isRunning(); ++i) {
        tick();
        advanceClock(std::chrono::milliseconds(250));
    }
    model->faults().lateByOne = false;
    const std::size_t reports = events.size();
    for (int i = 0; i < 400 && network.isRunning(); ++i) {
        tick();
        advanceClock(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(shifted.empty());
    EXPECT_GT(std::count(events.begin() + static_cast<long>(reports), events.end(), unitReport(2)),
              0)
        << "the units come back once the device answers in time";
    for (const Receiver& unit : network.getReceivers()) {
        EXPECT_EQ(unit.scale, 3);
        EXPECT_EQ(unit.offset, 50);
        EXPECT_EQ(unit.pulseWidth, 80);
        EXPECT_EQ(unit.deadTime, 750);
    }
}

// An answer a little later than the time-out: the request went out again and the late answer
// was taken for it; the answer to the second copy then arrives while the next request waits. It
// is dropped, so the next request is answered at its first sending, as is every one after it.
TEST_F(Link, AnAnswerJustPastTheTimeOutCostsOneRequestAndNoMore)
{
    connect(1);
    network.setLinkOptions(strictOptions(2, false));
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
    tick(); // startPolling
    model->faults().silent = true;
    const std::size_t mark = simulator->requests().size();
    tick(); // the request for register 0, its answer delayed
    advanceClock(std::chrono::milliseconds(1001));
    tick();                                                  // the time-out: the request again
    simulator->inject(answerText(1, 1, readRegister, 0, 3)); // the late answer to the first
    tick();
    tick();                                                  // the request for register 1
    simulator->inject(answerText(1, 1, readRegister, 0, 3)); // the answer to the second copy
    tick();
    simulator->inject(answerText(1, 1, readRegister, 1, 50));
    model->faults().silent = false;
    ASSERT_TRUE(tickUntilEvent(unitReport(1)));
    const std::vector<std::string> sent = requestsFrom(mark);
    const std::vector<std::string> expected = {
        requestText(1, readRegister, 0), requestText(1, readRegister, 0),
        requestText(1, readRegister, 1), requestText(1, readRegister, 2),
        requestText(1, readRegister, 3)};
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5), expected);
    EXPECT_EQ(network.unitLinks()[0].retries, 1u);
    EXPECT_EQ(network.unitLinks()[0].timeOuts, 0u);
    EXPECT_EQ(network.getReceivers()[0].offset, 50);
    EXPECT_TRUE(recordMismatches.empty());
}

TEST_F(Link, ASilentUnitIsPassedAskedOncePerPassAndComesBack)
{
    connect(4);
    network.setLinkOptions(strictOptions(2, true));
    std::vector<unsigned int> silent;
    network.setSilentUnitCallback([&silent](unsigned int unit) { silent.push_back(unit); });
    model->faults().deadUnit = 2;
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));

    // Each silence ends when the clock passes the time-out.
    const auto runPasses = [&](unsigned int passes) {
        return tickUntil(
            [&] {
                advanceClock(std::chrono::milliseconds(1000));
                return network.completedPasses() >= passes;
            },
            2000);
    };
    ASSERT_TRUE(runPasses(3));
    EXPECT_EQ(silent, (std::vector<unsigned int>{2, 2, 2}));
    const UnitLink& dead = network.unitLinks()[1];
    EXPECT_FALSE(dead.online);
    EXPECT_EQ(dead.timeOuts, 3u);
    EXPECT_EQ(dead.retries, 2u) << "retried in the first pass only";
    EXPECT_EQ(dead.answers, 0u);
    for (const unsigned int unit : {1u, 3u, 4u}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(std::count(events.begin(), events.end(), unitReport(unit)), 3);
        EXPECT_TRUE(network.unitLinks()[unit - 1].online);
        EXPECT_EQ(network.unitLinks()[unit - 1].answers, 12u + 8u + 8u);
    }

    // Back on the line: the unit's configuration is read, since it never was.
    model->faults().deadUnit = 0;
    const std::size_t mark = simulator->requests().size();
    ASSERT_TRUE(runPasses(4));
    EXPECT_TRUE(network.unitLinks()[1].online);
    EXPECT_TRUE(network.unitLinks()[1].lastSeen.has_value());
    const std::vector<std::string> sent = requestsFrom(mark);
    EXPECT_NE(std::find(sent.begin(), sent.end(), requestText(2, readRegister, 3)), sent.end());
    EXPECT_EQ(std::find(sent.begin(), sent.end(), requestText(3, readRegister, 0)), sent.end());
    EXPECT_EQ(network.getReceivers()[1].deadTime, 750);
    EXPECT_TRUE(recordMismatches.empty());
    EXPECT_TRUE(network.isRunning());
}

// Only polling passes a silent unit. The search needs its count and a download every unit's
// configuration, so a silence there ends the work even with the option on.
TEST_F(Link, OnlyPollingPassesASilentUnit)
{
    struct Case
    {
        const char* name;
        unsigned int deadUnit;
        // The unit falls silent once this request is answered; empty: silent from the start.
        std::string lastAnswered;
        // A download is asked as soon as the search has found the units.
        bool download;
        // The first request left unanswered.
        std::string silentRequest;
        bool passed;
    };
    const Case cases[] = {
        {"polling a configuration register", 2, requestText(2, readRegister, 0), false,
         requestText(2, readRegister, 1), true},
        {"polling a sensor", 2, requestText(2, readSensor, 0), false, requestText(2, readSensor, 1),
         true},
        {"polling an average", 2, requestText(2, readAverage, 0), false,
         requestText(2, readAverage, 1), true},
        {"a download", 2, "", true, requestText(2, writeRegister, 0, 3), false},
        {"the search", 1, "", false, requestText(1, readSensor, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        connect(3);
        network.setLinkOptions(strictOptions(1, true));
        std::vector<unsigned int> passed;
        network.setSilentUnitCallback([&passed](unsigned int unit) { passed.push_back(unit); });
        if (c.lastAnswered.empty())
            model->faults().deadUnit = c.deadUnit;
        ASSERT_TRUE(network.beginScan());
        if (c.download) {
            ASSERT_TRUE(tickUntilEvent(result(ReceiverNetwork::SearchComplete)));
            ASSERT_TRUE(network.beginDownload());
        }
        if (!c.lastAnswered.empty()) {
            ASSERT_TRUE(tickUntil([&] {
                const std::vector<std::string> sent = simulator->requests();
                return !sent.empty() && sent.back() == c.lastAnswered;
            }));
            model->faults().deadUnit = c.deadUnit;
        }

        // From the silent request on: what went out until the work ended or asked another unit.
        const auto fromSilence = [&] {
            const std::vector<std::string> sent = simulator->requests();
            return std::vector<std::string>(std::find(sent.begin(), sent.end(), c.silentRequest),
                                            sent.end());
        };
        // The time runs on so that each wait for an answer ends.
        ASSERT_TRUE(tickUntil(
            [&] {
                advanceClock(std::chrono::milliseconds(1000));
                const std::vector<std::string> sent = fromSilence();
                return !network.isRunning() ||
                       std::any_of(sent.begin(), sent.end(), [&](const std::string& request) {
                           return request.compare(0, 5, c.silentRequest, 0, 5) != 0;
                       });
            },
            1000))
            << "neither ended nor asked another unit; last request "
            << simulator->requests().back();
        std::vector<std::string> expected(2, c.silentRequest); // asked again once
        if (c.passed)
            expected.push_back(requestText(c.deadUnit + 1, readRegister, 0)); // the next unit
        EXPECT_EQ(fromSilence(), expected);
        EXPECT_EQ(network.isRunning(), c.passed);
        if (c.passed) {
            EXPECT_EQ(passed, std::vector<unsigned int>{c.deadUnit});
            EXPECT_EQ(events.back(),
                      message("Unit " + std::to_string(c.deadUnit) + " did not answer."));
            EXPECT_FALSE(network.unitLinks()[c.deadUnit - 1].online);
            EXPECT_EQ(network.unitLinks()[c.deadUnit - 1].timeOuts, 1u);
        } else {
            EXPECT_TRUE(passed.empty());
            ASSERT_GE(events.size(), 2u);
            EXPECT_EQ(events[events.size() - 2],
                      message("Timeout. No reponse from network. Check connection."));
            EXPECT_EQ(events.back(), result(ReceiverNetwork::NoResponse));
        }
        network.stop();
        tickUntil([&] { return !network.isRunning(); });
    }
}

TEST_F(Link, WithoutOptionsASilentUnitEndsTheWorkAfterTheWindowsTimeOut)
{
    connect(3);
    model->faults().deadUnit = 2;
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(unitReport(1)));
    const std::size_t mark = simulator->requests().size();
    for (int i = 0; i < 5; ++i)
        tick();
    advanceClock(std::chrono::milliseconds(4999));
    tick();
    EXPECT_TRUE(network.isRunning());
    advanceClock(std::chrono::milliseconds(1));
    tick();
    EXPECT_FALSE(network.isRunning());
    EXPECT_EQ(events.back(), result(ReceiverNetwork::NoResponse));
    EXPECT_EQ(requestsFrom(mark), std::vector<std::string>{requestText(2, readRegister, 0)})
        << "no retry";
}

TEST_F(Link, TheTimeOutFollowsTheAnswersBetweenFloorAndCeilingAndDoublesWhileLost)
{
    struct Case
    {
        const char* name;
        bool adaptive;
        int answerMs;
        // The time-outs of a request and its two retries once the line falls silent.
        std::vector<unsigned long long> whileLost;
    };
    const Case cases[] = {
        {"without the option the time-out is fixed", false, 20, {1000, 1000, 1000}},
        {"twice the slowest answer", true, 30, {60, 120, 240}},
        {"never below the floor", true, 1, {40, 80, 160}},
        {"never above the ceiling", true, 600, {1000, 1000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        connect(2);
        LinkOptions options = strictOptions(2, true);
        options.adaptiveTimeout = c.adaptive;
        network.setLinkOptions(options);
        ASSERT_TRUE(network.beginScan());
        // Every answer is read one tick after its request: that tick's step of the clock is
        // the answer's time.
        ASSERT_TRUE(tickUntil([&] {
            advanceClock(std::chrono::milliseconds(c.answerMs));
            return hasEvent(result(ReceiverNetwork::SearchComplete)) &&
                   network.isAwaitingResponse();
        }));
        // Few answers are too few to go by: the line's four exchanges (67 ms at 19200 baud) plus
        // the search's time, or twice the slowest answer when that is more.
        const unsigned long long firstGuess =
            std::max<unsigned long long>(67 + c.answerMs, 2 * c.answerMs);
        EXPECT_EQ(network.responseTimer().preset(),
                  c.adaptive ? std::min(firstGuess, 1000ull) : 1000u);
        ASSERT_TRUE(tickUntil([&] {
            advanceClock(std::chrono::milliseconds(c.answerMs));
            return hasEvent(unitReport(2));
        }));
        EXPECT_EQ(network.responseTimer().preset(), c.whileLost.front());

        model->faults().silent = true;
        tickUntil([&] { return network.isAwaitingResponse(); }, 3);
        std::vector<unsigned long long> timeouts;
        for (std::size_t attempt = 0; attempt < c.whileLost.size(); ++attempt) {
            timeouts.push_back(network.responseTimer().preset());
            advanceClock(std::chrono::milliseconds(timeouts.back()));
            tick();
        }
        EXPECT_EQ(timeouts, c.whileLost);

        // Back on the line: the first answer to a request sent once sets it back.
        model->faults().silent = false;
        const std::size_t reports = events.size();
        tickUntil([&] {
            advanceClock(std::chrono::milliseconds(c.answerMs));
            return events.size() > reports;
        });
        tickUntil([&] { return network.isAwaitingResponse(); }, 3);
        EXPECT_EQ(network.responseTimer().preset(), c.whileLost.front());
        network.stop();
        tickUntil([&] { return !network.isRunning(); });
    }
}

} // namespace
