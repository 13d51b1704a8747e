#include "RateCalculator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds one count per second, as the meter does after advancing the elapsed seconds, and
// returns the texts after the last second.
RateCalculator::Texts feed(MeasurementState &state, const std::vector<std::int32_t> &perSecond,
                           std::optional<float> sensitivity)
{
    const NumberText numbers;
    RateCalculator::Texts texts;
    for (const std::int32_t pulses : perSecond) {
        ++state.elapsedSeconds;
        texts = RateCalculator::update(state, pulses, sensitivity, numbers);
    }
    return texts;
}

std::vector<std::int32_t> secondsWith(std::size_t seconds, std::int32_t total)
{
    // `total` pulses spread over `seconds` seconds, the remainder in the first ones.
    std::vector<std::int32_t> counts(seconds, total / std::int32_t(seconds));
    for (std::int32_t i = 0; i < total % std::int32_t(seconds); ++i)
        ++counts[std::size_t(i)];
    return counts;
}

struct RateCase
{
    const char *name;
    std::vector<std::int32_t> perSecond;
    std::optional<float> sensitivity;
    const char *cpm;
    const char *dose;
};

class RateTexts : public testing::TestWithParam<RateCase>
{
};

TEST_P(RateTexts, matchSinglePrecisionArithmetic)
{
    const RateCase &c = GetParam();
    MeasurementState state;
    const auto texts = feed(state, c.perSecond, c.sensitivity);
    EXPECT_EQ(texts.cpm, c.cpm);
    EXPECT_EQ(texts.dose, c.dose);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateTexts,
    testing::Values(
        RateCase{"five_pulses_in_seven_seconds", {1, 0, 2, 0, 1, 0, 1}, 100.0f, "42.85714", "0.007"},
        RateCase{"first_minute_exactly_120", {2}, 100.0f, "120", "0.02"},
        RateCase{"first_minute_100_rounds_dose_down", {5, 0, 0}, 100.0f, "100", "0.016"},
        RateCase{"first_minute_quotient_in_double_precision", {1, 0, 0, 0, 0, 0, 0}, 100.0f, "8.571428", "0.001"},
        RateCase{"no_pulses", std::vector<std::int32_t>(10, 0), 100.0f, "0", "0"},
        RateCase{"second_60_is_plain_count_of_the_minute", secondsWith(60, 130), 100.0f, "130", "0.021"},
        RateCase{"dose_in_single_precision_not_double", secondsWith(60, 1506), 100.0f, "1506", "0.25"},
        RateCase{"negative_sensitivity_rounds_toward_minus_infinity", {5, 0, 0}, -100.0f, "100", "-0.017"},
        RateCase{"zero_cpm_with_negative_sensitivity_is_zero", {0}, -100.0f, "0", "0"},
        RateCase{"no_sensitivity_keeps_cpm", {2}, std::nullopt, "120", RateCalculator::noDoseText},
        RateCase{"zero_sensitivity_gives_no_dose", {2}, 0.0f, "120", RateCalculator::noDoseText},
        RateCase{"tube_factor_out_of_range_gives_no_dose", {2}, 1e38f, "120", RateCalculator::noDoseText},
        RateCase{"dose_out_of_range_gives_no_dose", {2}, 1e-44f, "120", RateCalculator::noDoseText},
        RateCase{"busy_minute_past_sixteen_bits", secondsWith(60, 60 * 1000), 100.0f, "60000", "10"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RateRing, secondSixtyOneDropsSecondOne)
{
    MeasurementState state;
    std::vector<std::int32_t> counts(60, 1);
    counts[0] = 7; // second 1
    EXPECT_EQ(feed(state, counts, 100.0f).cpm, "66");
    EXPECT_EQ(feed(state, {3}, 100.0f).cpm, "62"); // second 61 replaces second 1 in slot 1
    EXPECT_EQ(state.secondCounts[1], 3);
}

TEST(RateRing, earlierMeasurementNeverShows)
{
    MeasurementState state;
    feed(state, std::vector<std::int32_t>(75, 9), 100.0f);
    state.elapsedSeconds = 0; // a new Start
    EXPECT_EQ(feed(state, {0, 0}, 100.0f).cpm, "0");
    const auto minute = feed(state, std::vector<std::int32_t>(58, 0), 100.0f);
    EXPECT_EQ(minute.cpm, "0");
}

} // namespace
