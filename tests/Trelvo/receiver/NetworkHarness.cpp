/*
 * Runs a ReceiverNetwork against a simulated line of units on a pseudo-terminal, under a clock
 * that only the test moves. SetUp hands KTimer a clock that reads now_, and TearDown takes it
 * back. connect builds the model and a simulator over it, logs every callback into events, checks
 * each receiver record against the model and opens the port. tick pairs one network step with one
 * simulator pump, and tickUntil repeats it until a condition holds.
 */
#include "NetworkHarness.h"

#include <algorithm>
#include <cstdio>

void NetworkHarness::SetUp()
{
    // The clock starts one hour past the steady_clock epoch and moves only through advanceClock,
    // because the lambda reads now_ on every call.
    now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    kesto::KTimer::setClock([this] { return now_; });
}

void NetworkHarness::TearDown()
{
    // Replaces the lambda that captures this fixture with an empty function.
    kesto::KTimer::setClock({});
}

void NetworkHarness::connect(unsigned int units)
{
    // The simulator answers from this model, so a test changes registers or faults through model
    // and the next pump reflects them.
    model = std::make_unique<ovixsim::DeviceModel>(units);
    simulator = std::make_unique<ovixsim::PtySimulator>(*model);
    ASSERT_FALSE(simulator->devicePath().empty());
    network.setMessageCallback([this](std::string text) {
        events.push_back(message(text));
        if (onMessage)
            onMessage(text);
    });
    network.setCompletionCallback([this](ReceiverNetwork::RequestResult value) {
        events.push_back(result(value));
        if (onResult)
            onResult(value);
    });
    network.setReceiverCallback([this](unsigned int index, Receiver& record) {
        events.push_back(unitReport(index));
        // Entry for entry, expected pairs with actual: the four configuration registers with
        // scale, offset, pulseWidth and deadTime, then each sensor value and average, then the
        // index with the address; a mismatch is logged by unit and the test goes on.
        const int expected[] = {
            model->configRegister(index, 0), model->configRegister(index, 1),
            model->configRegister(index, 2), model->configRegister(index, 3),
            model->sensorValue(index, 0),    model->sensorAverage(index, 0),
            model->sensorValue(index, 1),    model->sensorAverage(index, 1),
            model->sensorValue(index, 2),    model->sensorAverage(index, 2),
            model->sensorValue(index, 3),    model->sensorAverage(index, 3),
            static_cast<int>(index),
        };
        const int actual[] = {
            record.scale,   record.offset,     record.pulseWidth, record.deadTime,
            record.sensor0, record.sensor0avg, record.sensor1,    record.sensor1avg,
            record.sensor2, record.sensor2avg, record.sensor3,    record.sensor3avg,
            record.address,
        };
        if (!std::equal(std::begin(expected), std::end(expected), std::begin(actual)))
            recordMismatches.push_back("unit " + std::to_string(index));
    });
    ASSERT_TRUE(network.openPort(simulator->devicePath()));
}

void NetworkHarness::connectAfterOneScan(unsigned int units)
{
    connect(units);
    ASSERT_TRUE(network.beginScan());
    ASSERT_TRUE(tickUntilEvent(unitReport(1)));
    network.stop();
    // After the stop the port is closed, so it is opened again for the test's next request.
    ASSERT_TRUE(tickUntil([&] { return !network.isRunning(); }));
    ASSERT_TRUE(network.openPort(simulator->devicePath()));
}

void NetworkHarness::tick()
{
    network.process();
    simulator->pump();
    ++ticks;
}

bool NetworkHarness::tickUntil(const std::function<bool()>& condition, int maxTicks)
{
    // The condition is checked before each tick, so one that already holds costs no tick; after
    // maxTicks ticks it gets one last check.
    for (int i = 0; i < maxTicks; ++i) {
        if (condition())
            return true;
        tick();
    }
    return condition();
}

bool NetworkHarness::tickUntilEvent(const std::string& event, int maxTicks)
{
    return tickUntil([&] { return hasEvent(event); }, maxTicks);
}

void NetworkHarness::advanceClock(std::chrono::milliseconds step)
{
    now_ += step;
}

bool NetworkHarness::hasEvent(const std::string& event) const
{
    return std::find(events.begin(), events.end(), event) != events.end();
}

std::vector<std::string> NetworkHarness::requestsFrom(std::size_t first) const
{
    const std::vector<std::string> all = simulator->requests();
    // first is clamped to the list size, so a mark past the end gives an empty list.
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(first, all.size())),
                                    all.end());
}

std::string NetworkHarness::result(ReceiverNetwork::RequestResult value)
{
    return "result: " + std::to_string(static_cast<int>(value));
}

std::string NetworkHarness::unitReport(unsigned int index)
{
    return "unit: " + std::to_string(index);
}

std::string requestText(unsigned int address, unsigned int command, unsigned int reg,
                        unsigned int value)
{
    // Six bytes, a zero, address, command, register and the value high then low, then their XOR;
    // requestText(1, 2, 3, 750) gives 00 01 02 03 02 ee, checksum ec, text <0001020302eeec>.
    const unsigned int bytes[] = {0, address, command, reg, (value >> 8) & 0xff, value & 0xff};
    unsigned int check = 0;
    std::string text = "<";
    char digits[3];
    for (const unsigned int byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
        check ^= byte;
    }
    std::snprintf(digits, sizeof digits, "%02x", check);
    return text + digits + ">";
}
