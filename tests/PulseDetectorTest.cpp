#include "PulseDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <vector>

namespace {

struct DetectorCase
{
    const char *name;
    std::vector<std::uint8_t> samplesFromIndexOne;
    std::int16_t threshold;
    std::int16_t deadBand;
    std::int16_t step;
    bool armedBefore;
    std::int32_t pulses;
    bool armedAfter;
};

class PulseDetectorRuns : public testing::TestWithParam<DetectorCase>
{
};

TEST_P(PulseDetectorRuns, countsWithThresholdAndDeadBand)
{
    const DetectorCase &c = GetParam();
    // Index 0 is never visited: a dip there must not count.
    std::vector<std::uint8_t> buffer{0};
    buffer.insert(buffer.end(), c.samplesFromIndexOne.begin(), c.samplesFromIndexOne.end());
    bool armed = c.armedBefore;
    EXPECT_EQ(PulseDetector::countPulses(buffer, c.threshold, c.deadBand, c.step, armed), c.pulses);
    EXPECT_EQ(armed, c.armedAfter);
    // Where it counts, by the same rule.
    armed = c.armedBefore;
    std::vector<std::int32_t> positions;
    EXPECT_EQ(PulseDetector::countPositions(buffer, c.threshold, c.deadBand, c.step, armed, positions), c.pulses);
    EXPECT_EQ(armed, c.armedAfter);
    EXPECT_EQ(positions.size(), std::size_t(c.pulses));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PulseDetectorRuns,
    testing::Values(
        DetectorCase{"dip_through_both_levels_counts_once_on_way_up", {128, 20, 10, 40, 128}, 30, 3, 1, false, 1, false},
        DetectorCase{"sample_between_levels_arms_and_fires", {128, 30, 128}, 30, 3, 1, false, 1, false},
        DetectorCase{"two_samples_between_levels_count_twice", {128, 30, 31, 128}, 30, 3, 1, false, 2, false},
        DetectorCase{"between_on_way_down_and_up_counts_twice", {128, 31, 10, 40, 128}, 30, 3, 1, false, 2, false},
        DetectorCase{"zero_dead_band_sample_at_threshold_does_nothing", {128, 30, 128}, 30, 0, 1, false, 0, false},
        DetectorCase{"dip_left_open_stays_armed", {128, 10, 5}, 30, 3, 1, false, 0, true},
        DetectorCase{"armed_from_previous_buffer_fires_at_once", {128, 128}, 30, 3, 1, true, 1, false},
        DetectorCase{"step_skips_the_dip", {128, 10, 128, 128}, 30, 3, 2, false, 0, false},
        DetectorCase{"step_lands_on_the_dip", {128, 128, 10, 128, 128}, 30, 3, 2, false, 1, false},
        DetectorCase{"step_below_one_visits_every_sample", {128, 10, 128}, 30, 3, 0, false, 1, false},
        DetectorCase{"negative_step_visits_every_sample", {128, 10, 128}, 30, 3, -4, false, 1, false},
        DetectorCase{"upper_level_past_sixteen_bits_does_not_wrap", {128, 200}, 32767, 3, 1, false, 0, true},
        DetectorCase{"lower_level_past_sixteen_bits_does_not_wrap", {128, 0, 255}, -32767, 3, 1, true, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PulseDetector, dipAcrossBufferBoundaryCountsOnce)
{
    // The dip starts at the end of one buffer and recovers in the next.
    std::vector<std::uint8_t> first(20, 128);
    first[18] = 5;
    first[19] = 2;
    std::vector<std::uint8_t> second(20, 128);
    second[1] = 3;
    bool armed = false;
    EXPECT_EQ(PulseDetector::countPulses(first, 30, 3, 1, armed), 0);
    EXPECT_TRUE(armed);
    EXPECT_EQ(PulseDetector::countPulses(second, 30, 3, 1, armed), 1);
    EXPECT_FALSE(armed);
}

TEST(PulseDetector, defaultStepVisitsOneSampleInFive)
{
    // Visited indices are 1, 6, 11, … 22,046 (4,410 of them): a dip on every other visited
    // index counts 2,205 pulses; the same dips one index later are never seen.
    std::vector<std::uint8_t> visitedDips(22050, 128);
    std::vector<std::uint8_t> unvisitedDips(22050, 128);
    for (std::size_t i = 1; i < visitedDips.size(); i += 10) {
        visitedDips[i] = 0;
        unvisitedDips[i + 1] = 0;
    }
    bool armed = false;
    EXPECT_EQ(PulseDetector::countPulses(visitedDips, 30, 3, 5, armed), 2205);
    EXPECT_FALSE(armed);
    EXPECT_EQ(PulseDetector::countPulses(unvisitedDips, 30, 3, 5, armed), 0);
    EXPECT_FALSE(armed);
}

TEST(PulseDetector, countPositionsSaysExactlyWhereCountPulsesCounts)
{
    // Noise over the whole range, in three buffers with the arm flag carried, for settings of
    // every kind: each position is the one sample whose visit adds a count.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(128.0, 40.0);
    std::vector<std::vector<std::uint8_t>> buffers(3, std::vector<std::uint8_t>(3000));
    for (auto &buffer : buffers)
        for (std::uint8_t &sample : buffer)
            sample = std::uint8_t(std::clamp(int(std::lround(noise(random))), 0, 255));
    struct Setting
    {
        std::int16_t threshold;
        std::int16_t deadBand;
        std::int16_t step;
    };
    for (const Setting setting : {Setting{30, 3, 5}, Setting{128, 0, 1}, Setting{128, -3, 2}, Setting{100, 10, 1},
                                  Setting{200, -8, 3}, Setting{128, 0, 0}}) {
        bool countArmed = false;
        bool positionArmed = false;
        for (const auto &buffer : buffers) {
            const bool armedBefore = positionArmed;
            std::vector<std::int32_t> positions{-1}; // appended to, never cleared
            const std::int32_t pulses =
                PulseDetector::countPulses(buffer, setting.threshold, setting.deadBand, setting.step, countArmed);
            ASSERT_EQ(PulseDetector::countPositions(buffer, setting.threshold, setting.deadBand, setting.step,
                                                    positionArmed, positions),
                      pulses);
            ASSERT_EQ(positionArmed, countArmed);
            ASSERT_EQ(positions.size(), std::size_t(pulses) + 1);
            ASSERT_GT(pulses, 0) << setting.threshold << " " << setting.deadBand;
            for (std::size_t k = 1; k < positions.size(); ++k) {
                const auto upTo = [&](std::size_t end) {
                    bool armed = armedBefore;
                    return PulseDetector::countPulses(std::span(buffer).first(end), setting.threshold,
                                                      setting.deadBand, setting.step, armed);
                };
                const auto at = std::size_t(positions[k]);
                ASSERT_EQ(upTo(at + 1), std::int32_t(k)) << "position " << at;
                ASSERT_EQ(upTo(at), std::int32_t(k) - 1) << "position " << at;
            }
        }
    }
}

} // namespace
