#include <atomic>
#include <gtest/gtest.h>
#include <kesto/KTraceListener.h>
#include <memory>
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

// Counts what it hears in a member that its own constructor builds, and checks on every
// delivery that this part of the object exists.
class CountingSink : public KTraceListener
{
public:
    CountingSink() : heard_(std::make_unique<std::atomic<int>>(0)) { startListening(); }
    ~CountingSink() override { stopListening(); }

    void traceMessage(const std::string&) override { ++*heard_; }
    void traceErrorMessage(const std::string&) override { ++*heard_; }

private:
    std::unique_ptr<std::atomic<int>> heard_;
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

// Traces from other threads while sinks are built and torn down must never reach a half-built
// or half-destroyed sink (which would call a pure virtual function or touch freed memory).
TEST(KTraceListener, tracesFromOtherThreadsWhileSinksComeAndGo)
{
    std::atomic<bool> done{false};
    std::vector<std::thread> tracers;
    for (int thread = 0; thread < 3; ++thread) {
        tracers.emplace_back([&done, thread] {
            while (!done) {
                if (thread % 2 == 0)
                    kesto::trace("busy");
                else
                    kesto::traceError("busy");
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto sinks = std::make_unique<CountingSink[]>(3);
        std::this_thread::yield();
    }
    done = true;
    for (auto& tracer : tracers)
        tracer.join();
}
