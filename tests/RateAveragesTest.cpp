#include "RateAverages.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RateAverages, intervalIsTheCountsIntervalOverTheSeconds)
{
    struct Case
    {
        std::int64_t counts;
        std::int64_t seconds;
        double rate;
        double lower; // counts per second
        double upper;
    };
    // The counts' ends from the published table of Garwood's limits, and ±1.96·√N for a
    // count large enough to be normal.
    const Case cases[] = {
        {0, 0, 0.0, 0.0, 0.0},                // nothing counted: no rate, no interval
        {0, 60, 0.0, 0.0, 3.689 / 60.0},      // counted, but no pulse: still an upper bound
        {1, 1, 1.0, 0.0253, 5.572},
        {10, 5, 2.0, 4.795 / 5.0, 18.390 / 5.0},
        {1000000, 1000, 1000.0, 1000.0 - 1.96, 1000.0 + 1.96},
    };
    for (const Case &c : cases) {
        const auto average = RateAverages::average(c.counts, c.seconds);
        EXPECT_DOUBLE_EQ(average.countsPerSecond, c.rate) << c.counts << " in " << c.seconds;
        EXPECT_NEAR(average.lower95(), c.lower, 1e-3) << c.counts << " in " << c.seconds;
        EXPECT_NEAR(average.upper95(), c.upper, 1e-3) << c.counts << " in " << c.seconds;
        EXPECT_NEAR(average.halfWidth95PerMinute(), (c.upper - c.lower) * 30.0, 1e-1) << c.counts;
    }
}

TEST(RateAverages, windowsCoverOnlyTheSecondsCountedInThem)
{
    RateAverages averages;
    RateAverages::Averages last;
    // 120 counted seconds of 2 pulses, then 10 minutes without sound, then 30 seconds of 4.
    std::int64_t clock = 0;
    for (int s = 0; s < 120; ++s)
        last = averages.add(clock += 1000, 2, true);
    EXPECT_EQ(last.windows[0].countedSeconds, 60);
    EXPECT_DOUBLE_EQ(last.windows[0].countsPerMinute(), 120.0);
    EXPECT_EQ(last.windows[1].countedSeconds, 120);

    clock += 600 * 1000;
    for (int s = 0; s < 30; ++s)
        last = averages.add(clock += 1000, 4, true);
    // The one-minute window holds only the 30 seconds after the gap, never a filled-in gap.
    EXPECT_EQ(last.windows[0].countedSeconds, 30);
    EXPECT_EQ(last.windows[0].counts, 120);
    EXPECT_DOUBLE_EQ(last.windows[0].countsPerSecond, 4.0);
    // Five minutes reach back past the gap's start: only the 30 new seconds again.
    EXPECT_EQ(last.windows[1].countedSeconds, 30);
    // Fifteen minutes reach the seconds before the gap.
    EXPECT_EQ(last.windows[2].countedSeconds, 150);
    EXPECT_EQ(last.windows[2].counts, 360);
    EXPECT_EQ(last.sinceStart.countedSeconds, 150);

    // An uncounted (short) second adds neither counts nor time.
    last = averages.add(clock += 1000, 0, false);
    EXPECT_EQ(last.sinceStart.countedSeconds, 150);
    // Yet seconds not counted still move the windows on: a minute of them empties the first.
    for (int s = 0; s < 60; ++s)
        last = averages.add(clock += 1000, 0, false);
    EXPECT_EQ(last.windows[0].countedSeconds, 0);
    EXPECT_EQ(last.windows[0].counts, 0);
    EXPECT_EQ(last.windows[1].countedSeconds, 30);
    EXPECT_EQ(last.windows[1].counts, 120);

    averages.reset();
    last = averages.add(clock += 1000, 1, true);
    EXPECT_EQ(last.sinceStart.counts, 1);
    EXPECT_EQ(last.windows[3].countedSeconds, 1);
}

} // namespace
