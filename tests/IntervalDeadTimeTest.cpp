#include "IntervalDeadTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The intervals of a non-paralyzable counter: a Poisson process of `rate`, each pulse within
// τ of the last counted one lost. Made from the true pulses, not from the law the estimate
// assumes.
IntervalDeadTime counted(double rate, double deadTime, int intervals, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::exponential_distribution<double> wait(rate);
    IntervalDeadTime estimate;
    double lastCounted = 0.0;
    double now = 0.0;
    while (estimate.intervals() < intervals) {
        now += wait(random);
        if (now - lastCounted < deadTime)
            continue;
        estimate.add(now - lastCounted);
        lastCounted = now;
    }
    return estimate;
}

TEST(IntervalDeadTime, findsTheDeadTimeOfSimulatedCountersWithinItsUncertainty)
{
    struct Case
    {
        double rate;
        double deadTime;
        int intervals;
    };
    const Case cases[] = {
        {100.0, 190e-6, 100'000}, // an SBM-20 before a check source
        {300.0, 90e-6, 200'000},
        {50.0, 0.0, 100'000},     // no dead time: none found
    };
    for (const Case &c : cases) {
        // The spread of 40 independent runs against the uncertainty each run claims.
        std::vector<double> found;
        double claimed = 0.0;
        for (std::uint64_t run = 0; run < 40; ++run) {
            const auto estimate = counted(c.rate, c.deadTime, c.intervals, 100 + run).estimate();
            ASSERT_TRUE(estimate);
            found.push_back(estimate->deadTimeSeconds);
            claimed += estimate->uncertaintySeconds / 40.0;
            EXPECT_NEAR(estimate->countsPerSecond, c.rate, 5.0 * c.rate / std::sqrt(double(c.intervals)));
        }
        double mean = 0.0;
        for (double value : found)
            mean += value / double(found.size());
        double spread = 0.0;
        for (double value : found)
            spread += (value - mean) * (value - mean) / double(found.size() - 1);
        spread = std::sqrt(spread);
        EXPECT_NEAR(mean, c.deadTime, 3.0 * claimed / std::sqrt(40.0)) << c.rate << " cps, τ " << c.deadTime;
        EXPECT_NEAR(spread / claimed, 1.0, 0.35) << c.rate << " cps: spread " << spread << ", claimed " << claimed;
    }
}

TEST(IntervalDeadTime, noEstimateFromTooFewOrUnsplittableIntervals)
{
    IntervalDeadTime estimate;
    for (int i = 0; i < IntervalDeadTime::leastIntervals - 1; ++i)
        estimate.add(0.01);
    EXPECT_FALSE(estimate.estimate()); // too few, and all above the cut
    estimate.add(0.01);
    EXPECT_FALSE(estimate.estimate()); // enough, but nothing below the cut to split by
    estimate.add(0.0);                 // no interval: ignored
    EXPECT_EQ(estimate.intervals(), IntervalDeadTime::leastIntervals);
}

} // namespace
