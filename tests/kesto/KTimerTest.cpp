/*
 * Tests a millisecond timer whose clock is a replaceable static function. The fixture installs a
 * lambda that returns a time point the test moves by hand. TearDown installs an empty function,
 * which the last test shows brings KTimer::now back to steady_clock. The checks cover done and
 * remaining before start, through one period, after a restart, and when the preset changes
 * mid-period, including zero and the largest value.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <kesto/KTimer.h>

using kesto::KTimer;
using namespace std::chrono_literals;

namespace {

// Installs a clock that moves only when the test advances it.
class KTimerWithManualClock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is static and captures this, so TearDown must clear it before the fixture goes
        // away.
        KTimer::setClock([this] { return now_; });
    }
    void TearDown() override { KTimer::setClock({}); }

    void advance(std::chrono::milliseconds step) { now_ += step; }

private:
    // The clock starts an hour past zero, so its reading never equals a default-built time_point.
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + 1h;
};

} // namespace

TEST_F(KTimerWithManualClock, isDoneOnlyOncePresetHasElapsedAndUntilNextStart)
{
    KTimer timer;
    timer.setPreset(5000);
    // Before start, remaining reports the full preset.
    EXPECT_FALSE(timer.isDone()) << "a timer never started is not done";
    EXPECT_EQ(timer.remaining(), 5000u);

    timer.start();
    // The steps add up to 0, 1, 4999, 5000 and 5001 ms and then an hour more; the timer is done
    // from exactly 5000 ms, and remaining stays at 0.
    const struct
    {
        std::chrono::milliseconds step;
        bool done;
        unsigned long long remaining;
    } steps[] = {
        {0ms, false, 5000}, {1ms, false, 4999}, {4998ms, false, 1},
        {1ms, true, 0},     {1ms, true, 0},     {3600000ms, true, 0},
    };
    std::chrono::milliseconds elapsed{0};
    for (const auto& s : steps) {
        advance(s.step);
        elapsed += s.step;
        SCOPED_TRACE(elapsed.count());
        EXPECT_EQ(timer.isDone(), s.done);
        EXPECT_EQ(timer.remaining(), s.remaining);
    }

    advance(20000ms);
    ASSERT_TRUE(timer.isDone());
    // Restarting a finished timer measures again from the current clock reading.
    timer.start();
    EXPECT_FALSE(timer.isDone()) << "start() begins a new period";
    EXPECT_EQ(timer.remaining(), 5000u);
    advance(5000ms);
    EXPECT_TRUE(timer.isDone());
}

TEST_F(KTimerWithManualClock, presetChangesApplyToTheRunningPeriod)
{
    KTimer timer;
    timer.setPreset(0);
    timer.start();
    // A zero preset is done at the moment of start.
    EXPECT_TRUE(timer.isDone()) << "a zero preset is done at once";

    // A preset raised after start applies to the running period: 60 of 100 ms elapsed leaves 40.
    timer.setPreset(100);
    advance(60ms);
    EXPECT_FALSE(timer.isDone());
    EXPECT_EQ(timer.remaining(), 40u);
    // Lowering the preset below the 60 ms already elapsed makes the timer done at once.
    timer.setPreset(50);
    EXPECT_TRUE(timer.isDone());

    // With the largest preset, a year of elapsed time is expected to leave the timer still
    // running.
    timer.setPreset(~0ull);
    advance(std::chrono::hours(24 * 365));
    EXPECT_FALSE(timer.isDone());
}

TEST(KTimer, emptyClockRestoresTheMonotonicClock)
{
    // The fixed clock is installed and then cleared to check that clearing restores the real
    // clock.
    KTimer::setClock([] { return std::chrono::steady_clock::time_point{}; });
    KTimer::setClock({});
    const auto before = std::chrono::steady_clock::now();
    const auto now = KTimer::now();
    // now must fall between two real steady_clock readings taken around it.
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::chrono::steady_clock::now());
}
