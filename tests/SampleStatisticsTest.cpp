#include "SampleStatistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The statistics as defined, one sample at a time: what the block-wise pass must give.
SampleStatistics statisticsOneByOne(std::span<const std::uint8_t> samples)
{
    SampleStatistics result;
    if (samples.empty())
        return result;
    result.sampleCount = std::int32_t(samples.size());
    result.minimum = 255;
    std::int32_t run = 0;
    int previous = -1;
    for (const std::uint8_t sample : samples) {
        result.minimum = std::min(result.minimum, sample);
        result.maximum = std::max(result.maximum, sample);
        result.atZero += sample == 0;
        result.atFull += sample == 255;
        const bool onRail = sample == 0 || sample == 255;
        run = !onRail ? 0 : (sample == previous ? run + 1 : 1);
        previous = sample;
        result.longestRailRun = std::max(result.longestRailRun, run);
    }
    return result;
}

void expectSame(const SampleStatistics &got, const SampleStatistics &expected, const std::string &what)
{
    EXPECT_EQ(got.sampleCount, expected.sampleCount) << what;
    EXPECT_EQ(got.minimum, expected.minimum) << what;
    EXPECT_EQ(got.maximum, expected.maximum) << what;
    EXPECT_EQ(got.atZero, expected.atZero) << what;
    EXPECT_EQ(got.atFull, expected.atFull) << what;
    EXPECT_EQ(got.longestRailRun, expected.longestRailRun) << what;
}

TEST(SampleStatistics, matchesTheDefinitionOnEverySizeAndShape)
{
    std::mt19937 random(3);
    // Sizes around the block width and a whole second; each shape puts its extremes and rail
    // runs in the blocks and in the samples after the last whole block.
    const std::size_t sizes[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 100, 22050};
    for (const std::size_t size : sizes) {
        for (int shape = 0; shape < 7; ++shape) {
            std::vector<std::uint8_t> samples(size + 7);
            for (std::size_t i = 0; i < samples.size(); ++i) {
                const int noise = std::uniform_int_distribution<int>(-3, 3)(random);
                switch (shape) {
                case 0: samples[i] = std::uint8_t(128 + noise); break;                          // no rail
                case 1: samples[i] = std::uint8_t(std::uniform_int_distribution<int>(0, 255)(random)); break;
                case 2: samples[i] = std::uint8_t(i % 37 < 20 ? 0 : 255); break;               // runs on both rails
                case 3: samples[i] = std::uint8_t(i + 1 == samples.size() ? 0 : 200 + noise); break; // the last only
                case 4: samples[i] = 255; break;                                                 // pinned
                case 5: samples[i] = std::uint8_t(i % 100 < 50 ? 0 : 255); break;               // long runs, rail to rail
                default: samples[i] = std::uint8_t(noise > 2 ? 255 : noise < -2 ? 0 : 1); break; // short runs
                }
            }
            // Start the buffer off any alignment the loads could rely on.
            const std::span<const std::uint8_t> buffer(samples.data() + 7, size);
            expectSame(SampleStatistics::of(buffer), statisticsOneByOne(buffer),
                       "shape " + std::to_string(shape) + ", " + std::to_string(size) + " samples");
        }
    }
}

} // namespace
