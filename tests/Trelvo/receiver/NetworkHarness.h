#pragma once

#include <OvixSim/DeviceModel.h>
#include <OvixSim/PtySimulator.h>
#include <Trelvo/receiver/ReceiverNetwork.h>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <kesto/KTimer.h>
#include <memory>
#include <string>
#include <vector>

// The line text of a request, composed independently of the engine's encoder.
std::string requestText(unsigned int address, unsigned int command, unsigned int reg,
                        unsigned int value = 0);

// A receiver network on a real pseudo-terminal with the simulator on the other side. Every
// tick runs one engine step and then lets the simulator answer, so an answer is waiting at the
// next step. Time stands still unless a test advances it.
class NetworkHarness : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds a line of units, wires the callbacks into events and opens the port.
    void connect(unsigned int units);
    // A line of units scanned until unit 1 was read, then stopped and the port opened again:
    // the records of that scan are known, no scan runs.
    void connectAfterOneScan(unsigned int units);
    void tick();
    // Ticks until the condition holds; false if it did not within maxTicks.
    bool tickUntil(const std::function<bool()>& condition, int maxTicks = 10000);
    bool tickUntilEvent(const std::string& event, int maxTicks = 10000);
    void advanceClock(std::chrono::milliseconds step);
    bool hasEvent(const std::string& event) const;
    // Requests on the wire since the given count.
    std::vector<std::string> requestsFrom(std::size_t first) const;

    static std::string message(const std::string& text) { return "message: " + text; }
    static std::string result(ReceiverNetwork::RequestResult value);
    static std::string unitReport(unsigned int index);

    std::unique_ptr<ovixsim::DeviceModel> model;
    std::unique_ptr<ovixsim::PtySimulator> simulator;
    ReceiverNetwork network;
    // Every report in order: "message: <text>", "result: <n>" and "unit: <index>".
    std::vector<std::string> events;
    // Each receiver report's record compared with the simulator at that moment.
    std::vector<std::string> recordMismatches;
    int ticks = 0;
    // Extra reactions of a test to a completion report, run after it is logged.
    std::function<void(ReceiverNetwork::RequestResult)> onResult;
    std::function<void(const std::string&)> onMessage;

private:
    std::chrono::steady_clock::time_point now_;
};
