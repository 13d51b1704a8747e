/*
 * Holds PulseDetector to one rule: a visited sample below threshold + dead band arms, and one
 * above threshold - dead band counts if armed, then disarms. Hand-worked cases pin the levels, the
 * step and the carried flag. After them countPositions is checked against countPulses on noise,
 * both against the countOneByOne model on adversarialSound, and countPulses against
 * ThresholdSweep. The arm flag belongs to the caller and is read and written by the calls, so a
 * test resets it for an independent count and passes it on for a continuous one. The generators
 * have fixed seeds, so a failing case can be run again.
 */
#include "PulseDetector.h"
#include "ThresholdSweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <vector>

namespace {

// One row of the table below: a short buffer, the settings, and the arm flag before and after.
// With threshold 30 and dead band 3 the arming level is 33 and the counting level 27, both
// exclusive.
struct DetectorCase
{
    const char *name;
    // The test puts a sample in front of these, so the first one given sits at index 1, the first
    // index visited. With step 2 the first, third and fifth given are seen.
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
    // The leading 0 would arm at threshold 30 if it were visited. In the step_skips_the_dip case
    // the 128 at index 1 would then count, and the expected 0 pulses would become 1.
    buffer.insert(buffer.end(), c.samplesFromIndexOne.begin(), c.samplesFromIndexOne.end());
    // A copy, because the call writes the flag back: it goes in as the state left by an earlier
    // buffer and comes out as the state for the next.
    bool armed = c.armedBefore;
    EXPECT_EQ(PulseDetector::countPulses(buffer, c.threshold, c.deadBand, c.step, armed), c.pulses);
    EXPECT_EQ(armed, c.armedAfter);
    // Where it counts, by the same rule.
    armed = c.armedBefore;
    // The flag is set back first, since the count above has already changed it. The positions
    // start empty, so their number must equal the pulses returned.
    std::vector<std::int32_t> positions;
    EXPECT_EQ(PulseDetector::countPositions(buffer, c.threshold, c.deadBand, c.step, armed, positions), c.pulses);
    EXPECT_EQ(armed, c.armedAfter);
    EXPECT_EQ(positions.size(), std::size_t(c.pulses));
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. In the two sixteen-bit cases the levels are 32767 + 3 = 32770 and -32767 - 3 =
// -32770: wrapped to 16 bits, the first would not arm on 200 and the second would not count 128.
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

// The first buffer ends armed with nothing counted, and the count falls on index 2 of the second,
// the first visited sample above 27. Index 0 of the second buffer is 128 as well: were it visited,
// it would count at once, index 1 would arm again, and the total would be 2.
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
    // Steps of 10 put a dip on 1, 11, … 22,041. The last one recovers at the visited index 22,046,
    // so its pulse is counted within the buffer and the flag ends disarmed.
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
    // Clamped before the narrowing, or a value past either end would wrap to the opposite rail.
    for (auto &buffer : buffers)
        for (std::uint8_t &sample : buffer)
            sample = std::uint8_t(std::clamp(int(std::lround(noise(random))), 0, 255));
    struct Setting
    {
        std::int16_t threshold;
        std::int16_t deadBand;
        std::int16_t step;
    };
    // A negative dead band parts the levels the other way: 128 with -3 arms below 125 and counts
    // above 131, so samples from 125 to 131 do neither. A positive one makes them overlap, and a
    // single sample can do both.
    for (const Setting setting : {Setting{30, 3, 5}, Setting{128, 0, 1}, Setting{128, -3, 2}, Setting{100, 10, 1},
                                  Setting{200, -8, 3}, Setting{128, 0, 0}}) {
        bool countArmed = false;
        bool positionArmed = false;
        for (const auto &buffer : buffers) {
            // Taken before countPositions changes the flag, because the recounts of this buffer's
            // prefixes must start from the same state as the full count.
            const bool armedBefore = positionArmed;
            // The -1 shows that earlier entries are kept, and it also shifts the list by one, so
            // that positions[k] is the k-th pulse counting from 1.
            std::vector<std::int32_t> positions{-1}; // appended to, never cleared
            const std::int32_t pulses =
                PulseDetector::countPulses(buffer, setting.threshold, setting.deadBand, setting.step, countArmed);
            ASSERT_EQ(PulseDetector::countPositions(buffer, setting.threshold, setting.deadBand, setting.step,
                                                    positionArmed, positions),
                      pulses);
            ASSERT_EQ(positionArmed, countArmed);
            ASSERT_EQ(positions.size(), std::size_t(pulses) + 1);
            // Without a pulse the loop below would have nothing to check and the setting would
            // pass unproved.
            ASSERT_GT(pulses, 0) << setting.threshold << " " << setting.deadBand;
            for (std::size_t k = 1; k < positions.size(); ++k) {
                // Counts the pulses in the first `end` samples only. Its flag is a fresh copy on
                // each call, so one prefix does not affect the next.
                const auto upTo = [&](std::size_t end) {
                    bool armed = armedBefore;
                    return PulseDetector::countPulses(std::span(buffer).first(end), setting.threshold,
                                                      setting.deadBand, setting.step, armed);
                };
                const auto at = std::size_t(positions[k]);
                // The prefix that includes the position holds k pulses and the one that stops just
                // before it holds k - 1, which leaves this sample as the only place for the k-th
                // count.
                ASSERT_EQ(upTo(at + 1), std::int32_t(k)) << "position " << at;
                ASSERT_EQ(upTo(at), std::int32_t(k) - 1) << "position " << at;
            }
        }
    }
}

// The rule as written, one visited sample at a time: the model the detector's block-wise
// counting must match exactly.
std::int32_t countOneByOne(std::span<const std::uint8_t> samples, int threshold, int deadBand, int sampleStep,
                           bool &armed, std::vector<std::int32_t> *positions = nullptr)
{
    // A step of 0 would stay on index 1 for good, and a negative one would turn huge as an
    // unsigned increment, so both count as 1.
    const int step = sampleStep < 1 ? 1 : sampleStep;
    std::int32_t pulses = 0;
    for (std::size_t i = 1; i < samples.size(); i += std::size_t(step)) {
        // Arming comes before the counting test, so a sample between the levels does both in one
        // visit: at 30 ± 3 a lone 30 is a pulse. The sums are made in int, where even -32768 -
        // 32767 fits.
        if (samples[i] < threshold + deadBand)
            armed = true;
        if (samples[i] > threshold - deadBand && armed) {
            ++pulses;
            armed = false;
            if (positions)
                positions->push_back(std::int32_t(i));
        }
    }
    return pulses;
}

// Sound shaped to trip every path: uniform noise, levels crowding the threshold (samples between
// the levels, long and short), rail runs, and a quiet baseline with sharp dips.
std::vector<std::uint8_t> adversarialSound(std::size_t size, int threshold, unsigned seed)
{
    // The same size, threshold and seed give the same sound, so the values in a failure message
    // are enough to find the loops' case again.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> samples(size);
    std::size_t i = 0;
    while (i < size) {
        // Runs of 1 to 90 samples let the kinds change at irregular places, both inside a block
        // and after several of them.
        const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 90)(random);
        const int kind = std::uniform_int_distribution<int>(0, 4)(random);
        // A threshold outside the byte range is moved to the nearest rail, so the crowding kinds
        // still give samples that exist: 32767 crowds 255 and -300 crowds 0.
        const int near = std::clamp(threshold, 0, 255);
        for (std::size_t k = 0; k < length && i < size; ++k, ++i) {
            int level = 0;
            switch (kind) {
            case 0: level = std::uniform_int_distribution<int>(0, 255)(random); break;
            case 1: level = near + std::uniform_int_distribution<int>(-9, 9)(random); break;
            case 2: level = near; break;
            case 3: level = k % 2 ? 0 : 255; break;
            default: level = std::uniform_int_distribution<int>(0, 9)(random) == 0 ? 2 : 128; break;
            }
            // Crowding around 0 can reach -9, which would become 247 as a byte without the clamp.
            samples[i] = std::uint8_t(std::clamp(level, 0, 255));
        }
    }
    return samples;
}

// Goes through all combinations of the lists below, each with the flag clear and set, and compares
// count, flag and positions with countOneByOne. The lists reach both ends of 16 bits, and the
// steps include values below 1 and on both sides of 16.
TEST(PulseDetector, countsAndPlacesAsTheRuleOneSampleAtATime)
{
    const int thresholds[] = {-32768, -300, -1, 0, 1, 30, 127, 128, 200, 254, 255, 256, 32767};
    const int deadBands[] = {-32768, -200, -8, -3, -1, 0, 1, 3, 40, 200, 32767};
    const int steps[] = {-3, 0, 1, 2, 3, 5, 7, 15, 16, 17, 31, 100, 32767};
    // Sizes around the block width and a whole second; the offset starts a buffer at every
    // alignment the vector loads can meet.
    const std::size_t sizes[] = {0, 1, 2, 3, 16, 17, 18, 33, 47, 300, 4099, 22050};
    unsigned seed = 1;
    for (const int threshold : thresholds) {
        for (const int deadBand : deadBands) {
            for (const int step : steps) {
                for (const std::size_t size : sizes) {
                    // Read before seed++ below, so one seed fixes both the offset and the sound.
                    // The sound is made longer by the offset, which leaves exactly `size` samples
                    // after it.
                    const std::size_t offset = seed % 16;
                    const std::vector<std::uint8_t> sound = adversarialSound(offset + size, threshold, seed++);
                    const std::span<const std::uint8_t> buffer(sound.data() + offset, size);
                    // Starting armed matters most for the short buffers: a first visited sample
                    // above the lower level counts although nothing in this buffer armed it.
                    for (const bool armedBefore : {false, true}) {
                        bool expectedArmed = armedBefore;
                        bool armed = armedBefore;
                        const std::int32_t expected =
                            countOneByOne(buffer, threshold, deadBand, step, expectedArmed);
                        ASSERT_EQ(PulseDetector::countPulses(buffer, std::int16_t(threshold), std::int16_t(deadBand),
                                                             std::int16_t(step), armed),
                                  expected)
                            << "threshold " << threshold << ", dead band " << deadBand << ", step " << step
                            << ", " << size << " samples, armed before " << armedBefore;
                        ASSERT_EQ(armed, expectedArmed)
                            << "threshold " << threshold << ", dead band " << deadBand << ", step " << step
                            << ", " << size << " samples, armed before " << armedBefore;
                        // Where it counts, by the same pass.
                        std::vector<std::int32_t> expectedPositions;
                        std::vector<std::int32_t> positions;
                        // Both flags were moved on by the counts above and must go back to the
                        // start, or this second pass would be judged from another state.
                        expectedArmed = armedBefore;
                        armed = armedBefore;
                        countOneByOne(buffer, threshold, deadBand, step, expectedArmed, &expectedPositions);
                        ASSERT_EQ(PulseDetector::countPositions(buffer, std::int16_t(threshold),
                                                                std::int16_t(deadBand), std::int16_t(step), armed,
                                                                positions),
                                  expected);
                        // Equal lists prove the order and the exact indices, which equal totals
                        // alone would not: two errors could cancel out in a count.
                        ASSERT_EQ(positions, expectedPositions)
                            << "threshold " << threshold << ", dead band " << deadBand << ", step " << step
                            << ", " << size << " samples, armed before " << armedBefore;
                        ASSERT_EQ(armed, expectedArmed);
                    }
                }
            }
        }
    }
}

TEST(PulseDetector, countsAsTheSweepAtEveryThresholdAndPhase)
{
    // The sweep models the rule on its own (all thresholds at once, the arm flag carried across
    // seconds), so the two agreeing over seconds of tube-like sound, at every threshold, dead
    // band, step and phase, checks the carried state too.
    std::mt19937 random(5);
    std::vector<std::vector<std::uint8_t>> seconds;
    for (int second = 0; second < 3; ++second) {
        std::vector<std::uint8_t> samples(22050);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::uint8_t(128 + std::uniform_int_distribution<int>(-3, 3)(random));
        for (int pulse = 0; pulse < 40; ++pulse) {
            // The start leaves room for the 30 samples written below. Dips may overlap, and a
            // later one then overwrites part of an earlier one.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, samples.size() - 40)(random);
            // The level starts at 76, falls by 9 a sample to 4 at k = 8 and climbs back to 128 at
            // k = 22, so different thresholds are crossed at different samples.
            for (int k = 0; k < 30; ++k)
                samples[at + std::size_t(k)] = std::uint8_t(std::min(128, 4 + 9 * std::abs(k - 8)));
        }
        seconds.push_back(std::move(samples));
    }
    for (const int deadBand : {-8, -2, 0, 3}) {
        for (const int step : {1, 2, 5, 16, 23}) {
            // Small steps take all their phases, larger ones a few spread out: step 5 takes 0 to
            // 4, step 16 takes 0, 5, 10 and 15.
            for (int phase = 0; phase < step; phase += std::max(1, step / 3)) {
                // One sweep serves all thresholds of this setting, so it is fed the seconds once,
                // in order, before the loop over thresholds reads its counts.
                ThresholdSweep sweep(deadBand, step, phase);
                for (const auto &second : seconds)
                    sweep.addSecond(second);
                for (int threshold = 0; threshold < ThresholdSweep::levels; ++threshold) {
                    // Declared outside the loop over the seconds, so a dip left open at the end of
                    // one can count in the next; it starts clear again for each threshold.
                    bool armed = false;
                    std::int64_t pulses = 0;
                    for (const auto &second : seconds) {
                        // countPulses takes no phase, so the span drops the first `phase` samples
                        // and its index 1 is sample phase + 1 of the second. With step 5 and phase
                        // 2 the visited samples are 3, 8, 13 and so on.
                        const std::span<const std::uint8_t> shifted(second.data() + phase,
                                                                    second.size() - std::size_t(phase));
                        pulses += PulseDetector::countPulses(shifted, std::int16_t(threshold),
                                                             std::int16_t(deadBand), std::int16_t(step), armed);
                    }
                    ASSERT_EQ(pulses, sweep.counts()[std::size_t(threshold)])
                        << "threshold " << threshold << ", dead band " << deadBand << ", step " << step
                        << ", phase " << phase;
                }
            }
        }
    }
}

} // namespace
