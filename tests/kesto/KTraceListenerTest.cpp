#include <gtest/gtest.h>
#include <kesto/KTraceListener.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Writes what it hears into a log that outlives it, tagged with its name and the channel.
class RecordingListener : public KTraceListener
{
public:
    RecordingListener(std::string name, Lines& log) : name_(std::move(name)), log_(log) {}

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
