#include "PoissonInterval.h"
#include "PoissonSums.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using PoissonSums::atLeast;
using PoissonSums::atMost;

TEST(PoissonInterval, matchesThePublishedTable)
{
    // Garwood's central 95 % limits as tabulated for small counts.
    struct Case
    {
        std::int64_t counts;
        double lower;
        double upper;
    };
    const Case cases[] = {{0, 0.0, 3.689}, {1, 0.0253, 5.572}, {2, 0.2422, 7.225}, {5, 1.623, 11.668}, {10, 4.795, 18.390}};
    for (const Case &c : cases) {
        const auto bounds = PoissonInterval::of(c.counts);
        EXPECT_NEAR(bounds.lower, c.lower, 1e-3) << c.counts;
        EXPECT_NEAR(bounds.upper, c.upper, 1e-3) << c.counts;
    }
}

TEST(PoissonInterval, eachEndLeavesTwoAndAHalfPercentInItsTail)
{
    // The defining property: at the lower end a count of N or more has a chance of 2.5 %, at
    // the upper end a count of N or fewer has.
    for (std::int64_t n : {0, 1, 2, 3, 7, 30, 100, 400, 999}) {
        const auto bounds = PoissonInterval::exact(n);
        if (n > 0)
            EXPECT_NEAR(double(atLeast(n, bounds.lower)), 0.025, 1e-9) << n;
        else
            EXPECT_EQ(bounds.lower, 0.0);
        EXPECT_NEAR(double(atMost(n, bounds.upper)), 0.025, 1e-9) << n;
    }
    // Another confidence: 68.27 % (one sigma) leaves 15.87 % either side.
    const auto oneSigma = PoissonInterval::exact(4, 0.6827);
    EXPECT_NEAR(double(atLeast(4, oneSigma.lower)), 0.15865, 1e-9);
    EXPECT_NEAR(double(atMost(4, oneSigma.upper)), 0.15865, 1e-9);
}

TEST(PoissonInterval, turnsNormalOnlyWhereTheNormalAgrees)
{
    const auto agrees = [](std::int64_t n) {
        const auto exact = PoissonInterval::exact(n);
        const auto normal = PoissonInterval::normal(n);
        const double ofCount = 0.002 * double(n);
        return std::abs(normal.lower - exact.lower) <= ofCount && std::abs(normal.upper - exact.upper) <= ofCount;
    };
    // Below the cut-over the normal is off (and of() is exact) ...
    for (std::int64_t n : {1, 10, 100, 500}) {
        EXPECT_FALSE(agrees(n)) << n;
        EXPECT_EQ(PoissonInterval::of(n).upper, PoissonInterval::exact(n).upper) << n;
    }
    // ... from it on the normal agrees, and is what of() gives.
    for (std::int64_t n : {PoissonInterval::normalFromCounts, std::int64_t(2000), std::int64_t(20000), std::int64_t(1000000)}) {
        EXPECT_TRUE(agrees(n)) << n;
        EXPECT_EQ(PoissonInterval::of(n).upper, double(n) + 1.959963984540054 * std::sqrt(double(n))) << n;
    }
    // And the exact ends there are the limits the tail sums give, so the comparison is with
    // the right thing.
    EXPECT_NEAR(PoissonInterval::exact(2000).lower, PoissonSums::lower95(2000), 1e-6);
    EXPECT_NEAR(PoissonInterval::exact(2000).upper, PoissonSums::upper95(2000), 1e-6);
}

TEST(PoissonInterval, countsNeededForEachPrecision)
{
    // For each ±% a spot check offers, the fewest counts whose exact interval (from the tail
    // sums) is that narrow: one count fewer is not.
    for (double share : {0.5, 0.2, 0.1, 0.05, 0.02, 0.01}) {
        const std::int64_t n = PoissonInterval::countsForRelativeHalfWidth(share);
        const auto relative = [](std::int64_t counts) {
            const double lower = counts < 1000 ? PoissonSums::lower95(counts) : PoissonInterval::normal(counts).lower;
            const double upper = counts < 1000 ? PoissonSums::upper95(counts) : PoissonInterval::normal(counts).upper;
            return (upper - lower) / 2.0 / double(counts);
        };
        EXPECT_LE(relative(n), share + 1e-9) << share;
        EXPECT_GT(relative(n - 1), share - 1e-9) << share;
        // Near (1.96/share)², a little above where the counts are few.
        EXPECT_GE(double(n), 0.95 * 3.8415 / (share * share)) << share;
        EXPECT_LE(double(n), 1.5 * 3.8415 / (share * share) + 10.0) << share;
    }
    EXPECT_TRUE(std::isinf(PoissonInterval::relativeHalfWidth(0)));
}

} // namespace
