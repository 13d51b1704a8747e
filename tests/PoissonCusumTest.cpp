#include "PoissonCusum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

double poisson(int x, double mean)
{
    return std::exp(-mean + x * std::log(mean) - std::lgamma(x + 1.0));
}

PoissonCusum::Design grid(std::int64_t perCount, std::int64_t reference, std::int64_t threshold, double background = 1.0)
{
    PoissonCusum::Design design;
    design.backgroundCountsPerSecond = background;
    design.gridPerCount = perCount;
    design.reference = reference;
    design.threshold = threshold;
    return design;
}

// Runs the chart on simulated seconds of `rate` from a sum of 0 to the first alarm, `runs`
// times, and returns the mean seconds.
double simulatedRunLength(const PoissonCusum::Design &design, double rate, int runs, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::poisson_distribution<int> counts(rate);
    double total = 0.0;
    for (int run = 0; run < runs; ++run) {
        PoissonCusum cusum(design);
        std::int64_t seconds = 1;
        while (cusum.take(counts(random)) != PoissonCusum::Change::Rise)
            ++seconds;
        total += double(seconds);
    }
    return total / runs;
}

TEST(PoissonCusum, runLengthsOfChartsSmallEnoughToSolveByHand)
{
    for (double rate : {0.3, 1.0, 2.5}) {
        const double p0 = poisson(0, rate), p1 = poisson(1, rate), p2 = poisson(2, rate);
        // m = 1, k = 1, h = 1: from 0 the sum stays 0 below 2 pulses and alarms at 2 or more.
        EXPECT_NEAR(PoissonCusum::averageRunLength(grid(1, 1, 1), rate), 1.0 / (1.0 - p0 - p1), 1e-9) << rate;
        // h = 2: L0 = 1 + (p0 + p1)·L0 + p2·L1 and L1 = 1 + p0·L0 + p1·L1, solved by Cramer.
        const double a = 1.0 - p0 - p1, b = -p2, c = -p0, d = 1.0 - p1;
        const double l0 = (d - b) / (a * d - b * c);
        EXPECT_NEAR(PoissonCusum::averageRunLength(grid(1, 1, 2), rate), l0, 1e-9 * l0) << rate;
    }
}

TEST(PoissonCusum, designedChartsRunAsLongAsSimulatedOnes)
{
    // 30 CPM, tuned to a doubling, with a false alarm every 2,000 s so that a simulation
    // sees many: the solved run lengths at the background and after 2× and 10× steps
    // against 4,000 simulated runs each (standard error about 1.6 %).
    const auto design = PoissonCusum::design(0.5, 2000.0);
    ASSERT_TRUE(design);
    EXPECT_GE(design->meanSecondsBetweenFalseAlarms, 2000.0);
    // The lowest such threshold: one grid step less falls short.
    PoissonCusum::Design lower = *design;
    --lower.threshold;
    EXPECT_LT(PoissonCusum::averageRunLength(lower, 0.5), 2000.0);
    // k = λ0·(2 − 1)/ln 2 on the grid.
    EXPECT_NEAR(design->referenceCounts(), 0.5 / std::log(2.0), 0.5 / design->gridPerCount);

    for (double factor : {1.0, 2.0, 10.0}) {
        const double solved = PoissonCusum::averageRunLength(*design, 0.5 * factor);
        const double simulated = simulatedRunLength(*design, 0.5 * factor, 4000, 7 + std::uint64_t(factor));
        EXPECT_NEAR(simulated / solved, 1.0, 0.06) << factor << "×: solved " << solved << ", simulated " << simulated;
    }
}

TEST(PoissonCusum, aYearBetweenFalseAlarmsAndTheDelaysToAStep)
{
    const double year = 365.25 * 86400.0;
    const auto design = PoissonCusum::design(0.5, year);
    ASSERT_TRUE(design);
    EXPECT_GE(design->meanSecondsBetweenFalseAlarms, year);
    EXPECT_LT(design->meanSecondsBetweenFalseAlarms, 1.5 * year);
    // A doubling takes minutes to tell from a year's chance, a tenfold rise seconds; the
    // delays fall as the step grows.
    const double two = PoissonCusum::averageRunLength(*design, 1.0);
    const double ten = PoissonCusum::averageRunLength(*design, 5.0);
    EXPECT_GT(two, 60.0);
    EXPECT_LT(two, 3600.0);
    EXPECT_LT(ten, 20.0);
    EXPECT_FALSE(PoissonCusum::design(0.0, year));
    EXPECT_FALSE(PoissonCusum::design(0.5, year, 1.0));
}

TEST(PoissonCusum, aRiseIsRaisedThenClearedOnceTheCountsAreBack)
{
    PoissonCusum cusum(grid(1, 1, 3));
    // Sums: 2, 4 → the rise (≥ 3), then the fall sum gathers 1 − x.
    EXPECT_EQ(cusum.take(3), PoissonCusum::Change::None);
    EXPECT_EQ(cusum.take(3), PoissonCusum::Change::Rise);
    EXPECT_TRUE(cusum.raised());
    EXPECT_EQ(cusum.take(5), PoissonCusum::Change::None); // still high: the fall sum stays 0
    EXPECT_EQ(cusum.statisticCounts(), 0.0);
    EXPECT_EQ(cusum.take(0), PoissonCusum::Change::None);
    EXPECT_EQ(cusum.take(0), PoissonCusum::Change::None);
    EXPECT_EQ(cusum.take(0), PoissonCusum::Change::Fall);
    EXPECT_FALSE(cusum.raised());
}

} // namespace
