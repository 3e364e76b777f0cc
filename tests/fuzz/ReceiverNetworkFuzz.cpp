// The request engine fed any deliveries over a real pseudo-terminal, with stops, downloads and
// time-outs in between: it must not crash, must send only well-formed frames, must report only
// units it found, and must come to rest once stopped.
#include "../kesto/PseudoTerminal.h"
#include "FuzzCheck.h"

#include <Trelvo/receiver/ReceiverNetwork.h>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <kesto/KTimer.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::chrono::steady_clock::time_point fakeNow;

void advanceClock(std::chrono::milliseconds step)
{
    fakeNow += step;
}

int hexDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads what the engine sent and checks every frame: "<", seven lower-case hex bytes of which
// the last is the XOR of the others, ">".
void checkRequests(const PseudoTerminal& line, std::string& pending)
{
    char buffer[512];
    for (;;) {
        const ssize_t got = ::read(line.master(), buffer, sizeof buffer);
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(got));
    }
    constexpr std::size_t frameLength = 16;
    while (pending.size() >= frameLength) {
        const std::string frame = pending.substr(0, frameLength);
        pending.erase(0, frameLength);
        fuzzCheck(frame.front() == '<' && frame.back() == '>', "a request is framed by < and >");
        unsigned char check = 0;
        for (std::size_t i = 0; i < 7; ++i) {
            const int high = hexDigit(static_cast<unsigned char>(frame[1 + 2 * i]));
            const int low = hexDigit(static_cast<unsigned char>(frame[2 + 2 * i]));
            fuzzCheck(high >= 0 && low >= 0, "a request holds lower-case hex digits");
            const auto byte = static_cast<unsigned char>(high * 16 + low);
            check = i < 6 ? static_cast<unsigned char>(check ^ byte) : check;
            if (i == 6)
                fuzzCheck(byte == check, "a request ends in the XOR of its bytes");
        }
    }
}

// One line for the whole run: its master side reads without waiting, and time is the test's.
PseudoTerminal& line()
{
    static PseudoTerminal terminal;
    static const bool prepared = [] {
        kesto::KTimer::setClock([] { return fakeNow; });
        const int master = terminal.master();
        return ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0;
    }();
    fuzzCheck(prepared, "the line is set up");
    return terminal;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PseudoTerminal& pty = line();
    FuzzedDataProvider input(data, size);
    std::string sent;

    ReceiverNetwork network;
    network.setReceiverCallback([&network](unsigned int index, Receiver& unit) {
        fuzzCheck(index >= 1 && index <= network.getUnitCount(), "a reported unit was found");
        fuzzCheck(unit.address == index, "a reported unit carries its address");
    });
    network.setCompletionCallback([&network](ReceiverNetwork::RequestResult result) {
        if (result == ReceiverNetwork::SearchComplete)
            fuzzCheck(network.getUnitCount() >= 1 && network.getUnitCount() <= 255 &&
                          network.getReceivers().size() == network.getUnitCount(),
                      "a search finds 1 to 255 units, one record each");
    });
    fuzzCheck(network.openPort(pty.slavePath()), "the line opens");
    checkRequests(pty, sent); // whatever an earlier input left behind
    sent.clear();
    network.beginScan();

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 9)) {
        case 0:
            advanceClock(std::chrono::milliseconds(5001));
            break;
        case 1:
            network.stop();
            break;
        case 2:
            network.beginDownload();
            break;
        case 3:
            if (!network.isRunning() && network.serialPort().isOpen())
                network.beginScan();
            break;
        case 4:
            network.setPulseLength(input.ConsumeIntegral<unsigned int>());
            network.setDeadTime(input.ConsumeIntegral<unsigned int>());
            break;
        default: {
            // Only a running engine reads; a full line would refuse the bytes anyway.
            const std::string delivery = input.ConsumeRandomLengthString(40);
            if (network.isRunning() && !delivery.empty())
                static_cast<void>(::write(pty.master(), delivery.data(), delivery.size()));
            break;
        }
        }
        network.process();
        checkRequests(pty, sent);
    }

    // Once stopped, the engine rests within a unit's worth of steps and time-outs.
    network.stop();
    for (int step = 0; step < 64 && network.isRunning(); ++step) {
        advanceClock(std::chrono::milliseconds(5001));
        network.process();
    }
    fuzzCheck(!network.isRunning(), "a stopped engine comes to rest");
    checkRequests(pty, sent);
    return 0;
}
