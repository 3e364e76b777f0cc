/*
 * Drives a PtySimulator, which serves a DeviceModel on a pseudo-terminal, through a real serial
 * client opened on its device path. Some tests call pump() by hand so that each step shows on its
 * own, while others start() the serving thread and wait for replies. requests() records every
 * complete request the simulator took from the line. The tests cover framing out of noise, split
 * and prefixed deliveries, paced serving across successive clients, and a device that vanishes.
 */
#include <OvixSim/DeviceModel.h>
#include <OvixSim/PtySimulator.h>
#include <gtest/gtest.h>
#include <kesto/KSerialPort.h>
#include <poll.h>
#include <string>
#include <vector>

namespace {

using ovixsim::DeviceModel;
using ovixsim::PtySimulator;

// A client on the simulator's device, as the program opens it.
class Client
{
public:
    // It opens by device path at 19200 baud. A failed open leaves opened_ false, with the reason
    // in port().lastError().
    explicit Client(const std::string& device)
    {
        port_.setPortName(device);
        port_.setBaudRate(19200);
        opened_ = port_.open() > 0;
    }
    bool opened() const { return opened_; }
    void send(const std::string& text) { port_.transmit(text); }
    std::string received()
    {
        std::vector<unsigned char> bytes;
        port_.input(bytes);
        return std::string(bytes.begin(), bytes.end());
    }
    // Waits (bounded) until something arrives; for the serving thread.
    std::string awaitReceived()
    {
        // The wait lasts at most 5000 ms. On timeout, received() returns an empty string.
        pollfd readable{port_.fileDescriptor(), POLLIN, 0};
        ::poll(&readable, 1, 5000);
        return received();
    }
    kesto::KSerialPort& port() { return port_; }

private:
    kesto::KSerialPort port_;
    bool opened_ = false;
};

TEST(PtySimulator, PicksRequestsOutOfNoiseOnTheLine)
{
    DeviceModel model(3);
    PtySimulator simulator(model);
    Client client(simulator.devicePath());
    ASSERT_TRUE(client.opened()) << client.port().lastError();

    // One write holds noise, a stray '<' before a valid frame, an over-long frame, and the start
    // of another frame. Only the valid frame is answered at once, and the unfinished one waits for
    // its "1>".
    client.send("noise<<00010100000000>junk<0001010000000000>x<0003010300000");
    simulator.pump();
    EXPECT_EQ(client.received(), "<03010100000300>");
    client.send("1>");
    simulator.pump();
    EXPECT_EQ(client.received(), "<0303010302eeee>") << "a request completed later";
    // Only these two frames are recorded, not the noise or the over-long frame.
    const std::vector<std::string> seen = {"<00010100000000>", "<00030103000001>"};
    EXPECT_EQ(simulator.requests(), seen);

    // inject writes straight to the client without consulting the model.
    simulator.inject("<0a");
    EXPECT_EQ(client.received(), "<0a");
}

TEST(PtySimulator, SplitsAndPrefixesDeliveriesOnDemand)
{
    DeviceModel model(3);
    PtySimulator simulator(model);
    Client client(simulator.devicePath());
    ASSERT_TRUE(client.opened());

    // With splitDelivery, one reply goes out over two pumps, eight characters each.
    model.faults().splitDelivery = true;
    client.send("<00010100000000>");
    simulator.pump();
    EXPECT_EQ(client.received(), "<0301010");
    simulator.pump();
    EXPECT_EQ(client.received(), "0000300>");

    model.faults().splitDelivery = false;
    // Three garbage bytes go ahead of the reply in the same delivery, so it is 3 + 16 = 19
    // characters long.
    model.faults().garbageBytes = 3;
    client.send("<00010100000000>");
    simulator.pump();
    const std::string delivery = client.received();
    ASSERT_EQ(delivery.size(), 19u);
    EXPECT_EQ(delivery.substr(3), "<03010100000300>");
}

TEST(PtySimulator, ServesFromItsThreadPacedAndKeepsTheLineAcrossClients)
{
    DeviceModel model(2);
    PtySimulator simulator(model);
    // With pacing set and the thread started, replies arrive without any pump() call.
    simulator.setPacing(true);
    simulator.start();
    // Two clients open and close the same device in turn. The second must still be served, leaving
    // exactly two recorded requests.
    for (int client = 0; client < 2; ++client) {
        Client line(simulator.devicePath());
        ASSERT_TRUE(line.opened()) << line.port().lastError();
        line.send("<00010301000003>");
        const std::string answer = line.awaitReceived();
        ASSERT_EQ(answer.size(), 16u) << "one whole frame per delivery";
        EXPECT_EQ(answer.substr(0, 9), "<02010301");
    }
    simulator.stop();
    EXPECT_EQ(simulator.requests().size(), 2u);
}

TEST(PtySimulator, AVanishedDeviceDeliversNothingAndCannotBeOpened)
{
    DeviceModel model(1);
    PtySimulator simulator(model);
    Client client(simulator.devicePath());
    ASSERT_TRUE(client.opened());
    simulator.start();
    // After vanish(), the open client reads nothing and a new open fails.
    simulator.vanish();
    client.send("<00010100000000>");
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(client.port().input(bytes));
    EXPECT_TRUE(bytes.empty());
    Client late(simulator.devicePath());
    EXPECT_FALSE(late.opened());
    simulator.pump(); // harmless after the device has gone
}

} // namespace
