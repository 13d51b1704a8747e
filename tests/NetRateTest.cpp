#include "NetRate.h"

#include <gtest/gtest.h>

namespace {

// A background of 30 CPM learned over 7 days (302,400 counts in 604,800 s) against gross
// windows of 1, 5 and 60 minutes, each just above and just below its decision threshold.
// The figures were worked apart from the code: y* from its definition, y# by iterating
// y# = y* + k·√((y# + r_0)/t_g + r_0/t_0) to its fixed point rather than by the closed form.
TEST(NetRate, judgesWindowsAgainstASevenDayBackground)
{
    struct Case
    {
        double grossSeconds;
        std::int64_t grossCounts;
        double netCpm;
        double uncertaintyCpm;
        double decisionThresholdCpm;
        double detectionLimitCpm;
        bool above;
    };
    const Case cases[] = {
        {60, 40, 10.000000, 6.324791, 9.009681, 20.724906, true},
        {60, 38, 8.000000, 6.164655, 9.009681, 20.724906, false},
        {300, 171, 4.200000, 2.615908, 4.030051, 8.601211, true},
        {300, 170, 4.000000, 2.608252, 4.030051, 8.601211, false},
        {3600, 1870, 1.166667, 0.722787, 1.166544, 2.378180, true}, // 0.0001 CPM above y*
        {3600, 1869, 1.150000, 0.722595, 1.166544, 2.378180, false},
        {60, 0, -30.000000, 0.054554, 9.009681, 20.724906, false}, // a silent minute: negative, never "above"
    };
    const NetRate::Counting background{302'400, 7 * 86'400.0};
    for (const Case &c : cases) {
        const auto result = NetRate::judge({c.grossCounts, c.grossSeconds}, background);
        ASSERT_TRUE(result);
        const auto perMinute = [](double perSecond) { return perSecond * 60.0; };
        EXPECT_NEAR(perMinute(result->net), c.netCpm, 1e-5) << c.grossCounts << " in " << c.grossSeconds;
        EXPECT_NEAR(perMinute(result->uncertainty), c.uncertaintyCpm, 1e-5) << c.grossCounts;
        EXPECT_NEAR(perMinute(result->decisionThreshold), c.decisionThresholdCpm, 1e-5) << c.grossCounts;
        ASSERT_TRUE(result->detectionLimit);
        EXPECT_NEAR(perMinute(*result->detectionLimit), c.detectionLimitCpm, 1e-5) << c.grossCounts;
        EXPECT_EQ(result->aboveBackground, c.above) << c.grossCounts << " in " << c.grossSeconds;
    }
}

TEST(NetRate, aDoseCarriesTheSensitivitysUncertaintyIntoTheDetectionLimit)
{
    // The 5-minute window above as µSv/h through a sensitivity of 5 cps per µSv/h known to
    // 10 %: y* scales with w alone, y# grows by 1/(1 − k²·0.01); worked by the same iteration
    // with the y²·u_rel² term inside the root.
    const auto dose = NetRate::judge({171, 300.0}, {302'400, 7 * 86'400.0}, 0.2, 0.1);
    ASSERT_TRUE(dose && dose->detectionLimit);
    EXPECT_NEAR(dose->net, 0.014, 1e-9);
    EXPECT_NEAR(dose->uncertainty, 0.008831368, 1e-8);
    EXPECT_NEAR(dose->decisionThreshold, 0.013433504, 1e-8);
    EXPECT_NEAR(*dose->detectionLimit, 0.029467973, 1e-8);
    EXPECT_TRUE(dose->aboveBackground);

    // A factor known only to ±61 %: k·u_rel ≥ 1, no rise is sure of being called.
    EXPECT_FALSE(NetRate::judge({171, 300.0}, {302'400, 7 * 86'400.0}, 0.2, 0.61)->detectionLimit);
    // No time on either side, or no factor: nothing to judge.
    EXPECT_FALSE(NetRate::judge({10, 0.0}, {302'400, 604'800.0}));
    EXPECT_FALSE(NetRate::judge({10, 60.0}, {0, 0.0}));
    EXPECT_FALSE(NetRate::judge({10, 60.0}, {10, 60.0}, 0.0));
}

} // namespace
