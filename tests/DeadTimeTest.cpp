#include "DeadTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(DeadTime, correctsUpToTheGuardAndCallsEverythingPastItSaturated)
{
    struct Case
    {
        double measured; // counts per second
        double tau;      // seconds
        std::optional<double> corrected;
    };
    const Case cases[] = {
        {0.0, 190e-6, 0.0},
        {100.0, 0.0, 100.0},               // no dead time, no correction
        {100.0, 1e-3, 100.0 / 0.9},        // m·τ = 0.1
        {499.0, 1e-3, 499.0 / 0.501},      // just below the guard: about twice the rate
        {500.0, 1e-3, std::nullopt},       // m·τ = 0.5: saturated
        {1000.0, 1e-3, std::nullopt},      // m·τ = 1: the formula would divide by zero
        {5000.0, 1e-3, std::nullopt},      // past 1: it would turn negative
        {1e12, 1e-3, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto corrected = DeadTime::correct(c.measured, c.tau);
        ASSERT_EQ(corrected.has_value(), c.corrected.has_value()) << c.measured << " at " << c.tau;
        if (corrected) {
            EXPECT_DOUBLE_EQ(*corrected, *c.corrected) << c.measured << " at " << c.tau;
            EXPECT_TRUE(std::isfinite(*corrected));
            EXPECT_GE(*corrected, c.measured);
        }
    }
}

TEST(DeadTime, anAverageIsCorrectedWithBothEndsOfItsInterval)
{
    const double tau = 1e-3;
    // 6,000 counts in 60 s: 100 cps ± 1.96·√6000 / 60.
    const RateAverages::Average average = RateAverages::average(6000, 60);
    const DeadTime::CorrectedRate corrected = DeadTime::correct(average, tau);
    EXPECT_FALSE(corrected.saturated);
    EXPECT_DOUBLE_EQ(corrected.measuredCountsPerSecond, 100.0);
    EXPECT_DOUBLE_EQ(corrected.countsPerSecond, 100.0 / 0.9);
    const double half = 1.96 * std::sqrt(6000.0) / 60.0;
    EXPECT_NEAR(corrected.lower95, (100.0 - half) / (1.0 - (100.0 - half) * tau), 1e-3);
    ASSERT_TRUE(corrected.upper95);
    EXPECT_NEAR(*corrected.upper95, (100.0 + half) / (1.0 - (100.0 + half) * tau), 1e-3);

    // A centre just below the guard whose upper end passes it: the figure stands, open above.
    const DeadTime::CorrectedRate nearGuard = DeadTime::correct(RateAverages::average(498 * 60, 60), tau);
    EXPECT_FALSE(nearGuard.saturated);
    EXPECT_FALSE(nearGuard.upper95);

    const DeadTime::CorrectedRate saturated = DeadTime::correct(RateAverages::average(600 * 60, 60), tau);
    EXPECT_TRUE(saturated.saturated);
}

TEST(DeadTime, usableDeadTimesRunFromZeroToTenMilliseconds)
{
    EXPECT_TRUE(DeadTime::isUsable(0.0));
    EXPECT_TRUE(DeadTime::isUsable(190e-6));
    EXPECT_TRUE(DeadTime::isUsable(0.01));
    EXPECT_FALSE(DeadTime::isUsable(-1e-6));
    EXPECT_FALSE(DeadTime::isUsable(0.011));
    EXPECT_FALSE(DeadTime::isUsable(std::nan("")));
    EXPECT_FALSE(DeadTime::isUsable(INFINITY));
}

} // namespace
