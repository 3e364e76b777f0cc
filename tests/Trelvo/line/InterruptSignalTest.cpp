// Ctrl-C, SIGTERM and SIGHUP turned into a readable descriptor, whichever thread the signal
// lands on, and the program's own handling back once the instance is gone.
#include <Trelvo/line/InterruptSignal.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> ownHandlerRuns{0};

void ownHandler(int)
{
    ++ownHandlerRuns;
}

// The program's own handler for signalNumber while the fixture lives, so that a signal that
// reaches no InterruptSignal is counted instead of ending the test.
class OwnHandler
{
public:
    explicit OwnHandler(int signalNumber) : signalNumber_(signalNumber)
    {
        struct sigaction action
        {};
        action.sa_handler = &ownHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber_, &action, &previous_);
        ownHandlerRuns = 0;
    }
    ~OwnHandler() { ::sigaction(signalNumber_, &previous_, nullptr); }
    OwnHandler(const OwnHandler&) = delete;
    OwnHandler& operator=(const OwnHandler&) = delete;

private:
    int signalNumber_;
    struct sigaction previous_
    {};
};

bool readable(int fd, int milliseconds)
{
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, milliseconds) == 1 && (ready.revents & POLLIN) != 0;
}

// The signal handled on a thread of its own.
void raiseOnAnotherThread(int signalNumber)
{
    std::thread([signalNumber] { ::pthread_kill(::pthread_self(), signalNumber); }).join();
}

TEST(InterruptSignal, EachEndingSignalWakesTheOwnerAndLeavesTheProgramsOwnHandlingAfterward)
{
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const OwnHandler own(signalNumber);
        {
            const trelvo::InterruptSignal interrupt;
            EXPECT_FALSE(interrupt.raised());
            EXPECT_FALSE(readable(interrupt.fileDescriptor(), 0));
            raiseOnAnotherThread(signalNumber);
            EXPECT_TRUE(readable(interrupt.fileDescriptor(), 10'000));
            EXPECT_TRUE(interrupt.raised());
            EXPECT_EQ(ownHandlerRuns, 0);
        }
        raiseOnAnotherThread(signalNumber);
        EXPECT_EQ(ownHandlerRuns, 1);
    }
}

// A signal handled on another thread while the instance goes away writes into its pipe or
// nowhere: never into a descriptor opened afterwards under the same number.
TEST(InterruptSignal, ASignalDuringTheEndNeverReachesADescriptorOpenedAfterIt)
{
    const OwnHandler own(SIGTERM);
    for (int round = 0; round < 200; ++round) {
        auto interrupt = std::make_unique<trelvo::InterruptSignal>();
        std::thread signalling([] { ::pthread_kill(::pthread_self(), SIGTERM); });
        interrupt.reset();
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        signalling.join();
        const bool strayByte = readable(ends[0], 0);
        ::close(ends[0]);
        ::close(ends[1]);
        ASSERT_FALSE(strayByte) << "round " << round;
    }
}

} // namespace
