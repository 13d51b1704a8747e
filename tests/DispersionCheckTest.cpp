#include "DispersionCheck.h"
#include "PoissonSums.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The index and its chi-square tail worked apart: each block's variance over its mean by two
// passes, and for an even number of degrees of freedom 2j the tail as the Poisson sum
// P(χ²(2j) ≥ x) = P(Poisson(x/2) ≤ j − 1).
struct Worked
{
    double statistic = 0.0;
    std::int64_t degreesOfFreedom = 0;
};
Worked worked(const std::vector<int> &seconds)
{
    Worked result;
    for (std::size_t start = 0; start + 60 <= seconds.size(); start += 60) {
        double mean = 0.0;
        for (std::size_t i = start; i < start + 60; ++i)
            mean += seconds[i] / 60.0;
        if (mean == 0.0)
            continue;
        for (std::size_t i = start; i < start + 60; ++i)
            result.statistic += (seconds[i] - mean) * (seconds[i] - mean) / mean;
        result.degreesOfFreedom += 59;
    }
    return result;
}

TEST(DispersionCheck, poissonCountsPassAndBurstsDoNot)
{
    struct Case
    {
        const char *name;
        double rate;
        int burstEvery; // every so many seconds a burst of `burst` extra pulses; 0 for none
        int burst;
        bool poisson;
    };
    const Case cases[] = {
        {"background", 0.5, 0, 0, true},
        {"a check source", 40.0, 0, 0, true},
        {"bursts of interference", 0.5, 97, 12, false},
        // A tenfold step half way through the hour changes the rate between minutes, not the
        // scatter within them.
        {"a step", -1.0, 0, 0, true},
    };
    for (const Case &c : cases) {
        std::mt19937_64 random(11);
        std::vector<int> seconds;
        DispersionCheck check;
        for (int s = 0; s < 3600; ++s) {
            const double rate = c.rate > 0.0 ? c.rate : (s < 1800 ? 0.5 : 5.0);
            int x = std::poisson_distribution<int>(rate)(random);
            if (c.burstEvery > 0 && s % c.burstEvery == 0)
                x += c.burst;
            seconds.push_back(x);
            EXPECT_EQ(check.result().has_value(), false) << c.name << " before the hour is full";
            check.add(x);
        }
        const auto result = check.result();
        ASSERT_TRUE(result) << c.name;
        const Worked expected = worked(seconds);
        EXPECT_EQ(result->seconds, 3600);
        EXPECT_EQ(result->degreesOfFreedom, expected.degreesOfFreedom) << c.name;
        EXPECT_NEAR(result->statistic, expected.statistic, 1e-9 * expected.statistic) << c.name;
        if (expected.degreesOfFreedom % 2 == 0) {
            const auto tail = PoissonSums::atMost(expected.degreesOfFreedom / 2 - 1, expected.statistic / 2.0);
            EXPECT_NEAR(result->chance, double(tail), 1e-9 + 1e-6 * double(tail)) << c.name;
        }
        EXPECT_EQ(result->chance > 1e-6, c.poisson) << c.name << ": index " << result->index << ", chance " << result->chance;
    }
}

} // namespace
