#include "DoseReceived.h"

#include <gtest/gtest.h>

namespace {

TEST(DoseReceived, aPeriodsDoseItsUncertaintiesAndItsGaps)
{
    // Worked by hand. A day at 0.1 µSv/h with a tube of 2 cps per µSv/h: 0.2 cps, 17,280
    // pulses, Σ pulses ÷ S = 8,640 µSv/h·s, 2.4 µSv; counting 2.4/√17,280 = 0.018257 µSv;
    // a sensitivity known to 10 % adds 0.24 µSv.
    struct Case
    {
        const char *name;
        DoseReceived::Sums sums;
        double relative;
        double microsieverts;
        double counting;
        double combined;
        double missingHours;
    };
    const Case cases[] = {
        {"a whole day", {8640.0, 17280, 86400, 86400, 86400}, 0.0, 2.4, 0.0182574, 0.0182574, 0.0},
        {"with the sensitivity's 10 %", {8640.0, 17280, 86400, 86400, 86400}, 0.1, 2.4, 0.0182574, 0.2406934, 0.0},
        // Six hours without sound: no dose for them, and said.
        {"a gap", {6480.0, 12960, 64800, 64800, 86400}, 0.0, 1.8, 0.0158114, 0.0158114, 6.0},
        // Two counted hours without a usable sensitivity: their pulses are not the dose's, so
        // 15,840 pulses stand behind 2.2 µSv.
        {"no sensitivity", {7920.0, 17280, 86400, 79200, 86400}, 0.0, 2.2, 0.0174801, 0.0174801, 2.0},
        {"nothing recorded", {0.0, 0, 0, 0, 3600}, 0.1, 0.0, 0.0, 0.0, 1.0},
    };
    for (const Case &c : cases) {
        const DoseReceived::Result result = DoseReceived::of(c.sums, c.relative);
        EXPECT_NEAR(result.microsieverts, c.microsieverts, 1e-9) << c.name;
        EXPECT_NEAR(result.countingUncertainty, c.counting, 1e-6) << c.name;
        EXPECT_NEAR(result.uncertainty, c.combined, 1e-6) << c.name;
        EXPECT_NEAR(result.upper95 - result.microsieverts, 1.96 * c.combined, 1e-3 * c.combined + 1e-12) << c.name;
        EXPECT_GE(result.lower95, 0.0) << c.name;
        EXPECT_DOUBLE_EQ(result.missingHours, c.missingHours) << c.name;
    }
}

} // namespace
