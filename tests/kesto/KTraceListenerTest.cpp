#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <kesto/KTraceListener.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Writes what it hears into a log that outlives it, tagged with its name and the channel.
class RecordingListener : public KTraceListener
{
public:
    RecordingListener(std::string name, Lines& log, bool start = true)
        : name_(std::move(name)), log_(log)
    {
        if (start)
            startListening();
    }
    ~RecordingListener() override { stopListening(); }

    using KTraceListener::startListening;

    void traceMessage(const std::string& message) override
    {
        log_.push_back(name_ + " trace " + message);
    }
    void traceErrorMessage(const std::string& message) override
    {
        log_.push_back(name_ + " error " + message);
    }

private:
    std::string name_;
    Lines& log_;
};

constexpr std::size_t tracerCount = 3;
using Counts = std::array<long, tracerCount>;

// What one sink heard: per tracer thread, the numbers of its traces in the order they came.
// It outlives the sink, so that anything arriving after the sink is gone shows here.
struct Heard
{
    mutable std::mutex mutex;
    std::vector<std::vector<long>> numbers{tracerCount};

    std::vector<std::vector<long>> copy() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return numbers;
    }
};

// Notes traces "<thread> <number>" from any thread. Its reference to the record is set by its
// own constructor, so a delivery to a half-built sink would call a pure virtual function.
class NumberingSink : public KTraceListener
{
public:
    explicit NumberingSink(Heard& heard) : heard_(heard) { startListening(); }
    ~NumberingSink() override { stopListening(); }

    void traceMessage(const std::string& message) override { note(message); }
    void traceErrorMessage(const std::string& message) override { note(message); }

private:
    void note(const std::string& message)
    {
        std::size_t numberAt = 0;
        const auto thread = std::stoul(message, &numberAt);
        std::lock_guard<std::mutex> lock(heard_.mutex);
        heard_.numbers[thread].push_back(std::stol(message.substr(numberAt)));
    }

    Heard& heard_;
};

// Threads that trace "<thread> <number>", numbered from 1, the even ones as traces and the odd
// ones as errors, until destroyed.
class Tracers
{
public:
    Tracers()
    {
        for (std::size_t thread = 0; thread < tracerCount; ++thread) {
            threads_.emplace_back([this, thread] {
                for (long number = 1; !done_; ++number) {
                    const std::string message =
                        std::to_string(thread) + " " + std::to_string(number);
                    if (thread % 2 == 0)
                        kesto::trace(message);
                    else
                        kesto::traceError(message);
                    sent_[thread] = number;
                }
            });
        }
    }
    ~Tracers()
    {
        done_ = true;
        for (std::thread& thread : threads_)
            thread.join();
    }
    Tracers(const Tracers&) = delete;
    Tracers& operator=(const Tracers&) = delete;

    // Per thread, the number of its last trace that has returned.
    Counts sent() const
    {
        Counts counts{};
        for (std::size_t thread = 0; thread < tracerCount; ++thread)
            counts[thread] = sent_[thread];
        return counts;
    }
    // Waits until every thread has returned from `more` traces after `from`; false if that
    // took longer than a minute.
    bool await(const Counts& from, long more) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (std::size_t thread = 0; thread < tracerCount; ++thread) {
            while (sent_[thread] < from[thread] + more) {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                std::this_thread::yield();
            }
        }
        return true;
    }

private:
    std::atomic<bool> done_{false};
    std::array<std::atomic<long>, tracerCount> sent_{};
    std::vector<std::thread> threads_;
};

} // namespace

TEST(KTraceListener, everyLiveListenerHearsTracesUntilDestroyed)
{
    Lines log;
    kesto::trace("nobody listens yet");

    RecordingListener first("first", log);
    auto second = std::make_unique<RecordingListener>("second", log);
    kesto::trace("scan started");
    kesto::traceError("port busy");
    EXPECT_EQ(log, (Lines{"first trace scan started", "second trace scan started",
                          "first error port busy", "second error port busy"}));

    log.clear();
    second.reset();
    RecordingListener third("third", log);
    kesto::trace("after");
    kesto::traceError("late");
    EXPECT_EQ(log, (Lines{"first trace after", "third trace after", "first error late",
                          "third error late"}));
}

TEST(KTraceListener, hearsOnlyWhileStartedAndOnceHowEverOftenStarted)
{
    Lines log;
    RecordingListener waiting("waiting", log, false);
    kesto::trace("before start");
    EXPECT_TRUE(log.empty());
    waiting.startListening();
    waiting.startListening();
    kesto::trace("started");
    EXPECT_EQ(log, (Lines{"waiting trace started"}));
}

// Traces from other threads while sinks are built and torn down reach every live sink, each
// once and in order, and none reaches a sink once its destructor has returned.
TEST(KTraceListener, tracesFromOtherThreadsReachExactlyTheLiveSinks)
{
    struct Life
    {
        Heard heard;
        std::unique_ptr<NumberingSink> sink;
        Counts started{};
        Counts ending{};
        std::vector<std::vector<long>> heardAtEnd;
    };

    Tracers tracers;
    for (int round = 0; round < 100 && !HasFailure(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::array<Life, 3> lives;
        for (Life& life : lives) {
            life.sink = std::make_unique<NumberingSink>(life.heard);
            life.started = tracers.sent();
        }
        ASSERT_TRUE(tracers.await(tracers.sent(), 2));
        for (Life& life : lives) {
            life.ending = tracers.sent();
            life.sink.reset();
            life.heardAtEnd = life.heard.copy();
        }
        // Traces begun once the sinks were gone would have reached them by now.
        ASSERT_TRUE(tracers.await(tracers.sent(), 2));

        for (std::size_t sink = 0; sink < lives.size(); ++sink) {
            const Life& life = lives[sink];
            for (std::size_t thread = 0; thread < tracerCount; ++thread) {
                SCOPED_TRACE("sink " + std::to_string(sink) + ", thread " + std::to_string(thread));
                const std::vector<long>& numbers = life.heardAtEnd[thread];
                ASSERT_FALSE(numbers.empty());
                EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end(),
                                             [](long a, long b) { return b != a + 1; }),
                          numbers.end())
                    << "each trace once, in order";
                // Trace started + 1 may have been under way when the sink began to listen;
                // the next one began after.
                EXPECT_LE(numbers.front(), life.started[thread] + 2);
                EXPECT_GE(numbers.back(), life.ending[thread]);
            }
            EXPECT_EQ(life.heard.copy(), life.heardAtEnd) << "heard once destroyed";
        }
    }
}
