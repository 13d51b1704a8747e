#include "Calibration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Calibration, aCheckSourceAtAnotherDistance)
{
    // Worked by hand. 10 µSv/h at 10 cm (5 %), the tube at 20 cm ± 0.2 cm: 2.5 µSv/h known to
    // √(0.05² + 0.02²) = 5.385 %. Background 0.5 cps over 1,800 s (900 counts), the source
    // 6.0 cps over 600 s (3,600 counts): 5.5 cps net, ±√(6/600 + 0.5/1800) = 0.10138 cps
    // (1.843 %); S = 2.2 cps per µSv/h ± √(1.843² + 5.385²) = 5.692 %.
    const Calibration::CheckSource source{10.0, 0.05, 10.0, 20.0, 0.2};
    EXPECT_DOUBLE_EQ(source.microsievertsPerHour(), 2.5);
    const auto sensitivity = Calibration::fromCheckSource(source, {900, 1800.0}, {3600, 600.0});
    ASSERT_TRUE(sensitivity);
    EXPECT_NEAR(sensitivity->countsPerSecondPerMicrosievertPerHour, 2.2, 1e-12);
    EXPECT_NEAR(sensitivity->countingRelativeUncertainty, 0.0184327, 1e-6);
    EXPECT_NEAR(sensitivity->referenceRelativeUncertainty, 0.0538516, 1e-6);
    EXPECT_NEAR(sensitivity->relativeUncertainty, 0.0569190, 1e-6);

    // A source the counts do not tell from the background, and counts without time.
    Calibration::Problem problem = Calibration::Problem::None;
    EXPECT_FALSE(Calibration::fromCheckSource(source, {900, 1800.0}, {152, 300.0}, &problem));
    EXPECT_EQ(problem, Calibration::Problem::NotAboveBackground);
    EXPECT_FALSE(Calibration::fromCheckSource(source, {900, 0.0}, {3600, 600.0}, &problem));
    EXPECT_EQ(problem, Calibration::Problem::NoTime);
    EXPECT_FALSE(Calibration::fromCheckSource({0.0, 0.05, 10.0, 20.0, 0.0}, {900, 1800.0}, {3600, 600.0}, &problem));
    EXPECT_EQ(problem, Calibration::Problem::NoSource);
}

TEST(Calibration, aReferenceStationOverASpan)
{
    // A week beside a station reading 0.085 µSv/h (known to 10 %): 252,000 counts in
    // 604,800 s, 0.41667 cps, S = 4.902 cps per µSv/h ± √(1/252000 + 0.01) = 10.0020 %.
    const auto sensitivity = Calibration::fromReference(0.085, 0.10, {252'000, 604'800.0});
    ASSERT_TRUE(sensitivity);
    EXPECT_NEAR(sensitivity->countsPerSecondPerMicrosievertPerHour, 4.9019608, 1e-6);
    EXPECT_NEAR(sensitivity->relativeUncertainty, 0.1000198, 1e-6);
    EXPECT_FALSE(Calibration::fromReference(0.085, 0.10, {0, 604'800.0}));
    EXPECT_FALSE(Calibration::fromReference(0.0, 0.10, {10, 60.0}));
}

TEST(Calibration, theSourceCountingNeededForAPrecision)
{
    // With the background above, 6 cps gross and 2 % wanted: 0.02²·5.5² = 0.0121, less
    // 0.5/1800 = 0.000278: t = 6/0.011822 = 507.5 s; the counting uncertainty is then 2 %.
    const NetRate::Counting background{900, 1800.0};
    const auto seconds = Calibration::sourceSecondsFor(0.02, 6.0, background);
    ASSERT_TRUE(seconds);
    EXPECT_NEAR(*seconds, 507.5, 0.1);
    EXPECT_NEAR(std::sqrt(6.0 / *seconds + 0.5 / 1800.0) / 5.5, 0.02, 1e-9);
    // The background's own counting is √(0.5/1800)/5.5 = 0.30 % of the net already: 0.2 %
    // cannot be had over it, however long the source is counted; nor anything for a source
    // below the background.
    EXPECT_FALSE(Calibration::sourceSecondsFor(0.002, 6.0, background));
    EXPECT_FALSE(Calibration::sourceSecondsFor(0.02, 0.4, background));
}

} // namespace
