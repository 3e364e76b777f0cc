// The bounded history of the trend windows, the thinning of long series for drawing, and the
// time ticks on round times.

#include <Trelvo/trends/TrendDecimator.h>
#include <Trelvo/trends/TrendHistory.h>
#include <Trelvo/trends/TrendTimeTicks.h>
#include <gtest/gtest.h>
#include <vector>

using trelvo::TrendDecimator;
using trelvo::TrendHistory;
using trelvo::TrendSample;
using trelvo::TrendSource;

namespace {

using Span = std::pair<std::int64_t, std::int64_t>;

TrendSample sampleAt(std::int64_t time, int sensor0 = 0)
{
    TrendSample sample;
    sample.time = time;
    sample.sensors[0] = sensor0;
    return sample;
}

std::vector<std::int64_t> timesOf(const std::deque<TrendSample>& samples)
{
    std::vector<std::int64_t> times;
    for (const TrendSample& sample : samples)
        times.push_back(sample.time);
    return times;
}

} // namespace

// Each source keeps its own samples in time order, a late one in its place, one per instant.
TEST(TrendHistory, KeepsSourcesApartInTimeOrder)
{
    TrendHistory history;
    const TrendSource unit1{{}, {}, 1};
    const TrendSource otherStation{"b", "COM3", 1};
    for (const std::int64_t time : {10, 30, 20, 5})
        EXPECT_TRUE(history.add(unit1, sampleAt(time)));
    EXPECT_FALSE(history.add(unit1, sampleAt(30)));
    EXPECT_FALSE(history.add(unit1, sampleAt(10)));
    history.add(otherStation, sampleAt(7));
    EXPECT_EQ(timesOf(history.samples(unit1)), (std::vector<std::int64_t>{5, 10, 20, 30}));
    EXPECT_EQ(timesOf(history.samples(otherStation)), std::vector<std::int64_t>{7});
    EXPECT_TRUE(history.samples({{}, {}, 2}).empty());
    EXPECT_EQ(history.sources(), (std::vector<TrendSource>{unit1, otherStation}));
    EXPECT_EQ(history.size(), 5u);
    EXPECT_EQ(history.timeSpan({unit1, otherStation}), (Span{5, 30}));
    EXPECT_EQ(history.timeSpan({otherStation, {{}, {}, 2}}), (Span{7, 7}));
    EXPECT_FALSE(history.timeSpan({{{}, {}, 2}}).has_value());
}

// Bounded by age before the source's newest sample and by a count per source, whichever
// keeps fewer; a source that goes quiet keeps what it had.
TEST(TrendHistory, DropsBeyondAgeAndCount)
{
    struct Case
    {
        TrendHistory::Limits limits;
        std::vector<std::int64_t> kept;
    };
    const Case cases[] = {
        {{std::chrono::milliseconds(3000), 0}, {1000, 2000, 3000, 4000}},
        {{std::chrono::milliseconds(2500), 0}, {2000, 3000, 4000}},
        {{std::chrono::milliseconds(0), 2}, {3000, 4000}},
        {{std::chrono::milliseconds(10000), 3}, {2000, 3000, 4000}},
        {{std::chrono::milliseconds(0), 0}, {0, 1000, 2000, 3000, 4000}},
    };
    for (const Case& limits : cases) {
        TrendHistory history(limits.limits);
        for (std::int64_t time = 0; time <= 4000; time += 1000)
            history.add({{}, {}, 1}, sampleAt(time));
        history.add({{}, {}, 2}, sampleAt(0));
        EXPECT_EQ(timesOf(history.samples({{}, {}, 1})), limits.kept);
        EXPECT_EQ(history.samples({{}, {}, 2}).size(), 1u);
    }
}

// Few samples are drawn as they are, with the neighbours just outside the range.
TEST(TrendDecimator, FewSamplesStayWhole)
{
    std::deque<TrendSample> samples;
    for (int index = 0; index < 10; ++index)
        samples.push_back(sampleAt(index * 100, index));
    const QList<QPointF> points =
        TrendDecimator::points(samples, 250, 550, &TrendSample::sensors, 0, 100);
    EXPECT_EQ(points, (QList<QPointF>{{200, 2}, {300, 3}, {400, 4}, {500, 5}, {600, 6}}));
}

// Many samples thin to two per bucket at most, in time order, keeping every peak and both
// ends.
TEST(TrendDecimator, ThinningKeepsPeaks)
{
    std::deque<TrendSample> samples;
    for (int index = 0; index < 100000; ++index)
        samples.push_back(sampleAt(index, 1 + index % 7));
    samples[31234].sensors[0] = 900;
    samples[77777].sensors[0] = -900;
    const QList<QPointF> points =
        TrendDecimator::points(samples, 0, 99999, &TrendSample::sensors, 0, 500);
    ASSERT_LE(points.size(), 1002);
    ASSERT_GE(points.size(), 500);
    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(),
                               [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
    EXPECT_TRUE(points.contains(QPointF(31234, 900)));
    EXPECT_TRUE(points.contains(QPointF(77777, -900)));
    EXPECT_EQ(points.front().x(), 0);
    EXPECT_EQ(points.back().x(), 99999);
}

// Time ticks fall on round times within the range, the smallest step that keeps them few
// enough, whatever odd range a zoom left.
TEST(TrendTimeTicks, RoundStepsWithinTheRange)
{
    struct Case
    {
        std::int64_t from;
        std::int64_t to;
        int most;
        std::int64_t first;
        std::int64_t step;
    };
    // A whole hour since the epoch, so zones a whole quarter-hour off UTC agree.
    constexpr std::int64_t hour = 1'800'000'000'000 - 1'800'000'000'000 % 3'600'000;
    const Case cases[] = {
        {hour + 7'300, hour + 80'000, 8, hour + 10'000, 10'000},
        {hour + 7'300, hour + 80'000, 100, hour + 8'000, 1'000},
        {hour - 1, hour + 600'000, 6, hour, 120'000},
        {hour + 60'000, hour + 900'000, 4, hour + 300'000, 300'000},
    };
    for (const Case& c : cases) {
        const std::vector<qint64> ticks = trelvo::TrendTimeTicks::between(c.from, c.to, c.most);
        ASSERT_FALSE(ticks.empty()) << c.from << " " << c.most;
        EXPECT_EQ(ticks.front(), c.first) << c.from << " " << c.most;
        EXPECT_LE(ticks.back(), c.to);
        EXPECT_GT(ticks.back() + c.step, c.to);
        for (std::size_t index = 1; index < ticks.size(); ++index)
            EXPECT_EQ(ticks[index] - ticks[index - 1], c.step);
    }
    EXPECT_TRUE(trelvo::TrendTimeTicks::between(hour, hour, 5).empty());
}
