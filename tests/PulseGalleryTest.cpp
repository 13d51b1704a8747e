#include "PulseGallery.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

constexpr std::size_t second = SoundFormat::samplesPerSecond;

// A quiet second at `baseline` with dips of `width` samples to `floor` starting at `starts`.
std::vector<std::uint8_t> secondWithDips(const std::vector<std::size_t> &starts, std::uint8_t floor = 10,
                                         std::size_t width = 3, std::uint8_t baseline = 128)
{
    std::vector<std::uint8_t> samples(second, baseline);
    for (const std::size_t start : starts)
        for (std::size_t i = start; i < start + width; ++i)
            samples[i] = floor;
    return samples;
}

const std::vector<std::uint8_t> quiet = secondWithDips({});

TEST(PulseGallery, keepsEveryPulseAlignedOnItsStartAndMarksWhetherTheDetectorCountedIt)
{
    PulseGallery gallery;
    const PulseGallery::Detector detector{30, 3, 1};
    gallery.addSecond(quiet, detector);
    // Two deep dips and, between them, one that never reaches the upper level (33).
    std::vector<std::uint8_t> dips = secondWithDips({1000, 5000});
    for (std::size_t i = 3000; i < 3003; ++i)
        dips[i] = 45;
    gallery.addSecond(dips, detector);
    gallery.addSecond(quiet, detector);

    ASSERT_EQ(gallery.pulses().size(), 3u);
    EXPECT_EQ(gallery.pulsesSeen(), 3u);
    EXPECT_EQ(gallery.pulsesCounted(), 2u);
    EXPECT_EQ(gallery.countsElsewhere(), 0u);
    EXPECT_EQ(gallery.direction(), PulseCensus::Direction::Down);
    EXPECT_EQ(gallery.lowerLevel(), 27);
    EXPECT_EQ(gallery.upperLevel(), 33);
    EXPECT_EQ(gallery.noise().baseline, 128);
    const int floors[] = {10, 45, 10};
    const bool counted[] = {true, false, true};
    for (std::size_t k = 0; k < 3; ++k) {
        const PulseGallery::Pulse &pulse = gallery.pulses()[k];
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore - 1], 128) << k;
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore], floors[k]) << k;
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore + 3], 128) << k;
        EXPECT_EQ(pulse.depth, 128 - floors[k]) << k;
        EXPECT_EQ(pulse.counted(), counted[k]) << k;
        EXPECT_EQ(pulse.counts, counted[k] ? 1 : 0) << k;
    }
    EXPECT_EQ(gallery.depthHistogram()[118 / PulseGallery::depthBinLevels], 2u);
    EXPECT_EQ(gallery.depthHistogram()[83 / PulseGallery::depthBinLevels], 1u);
    // 2,000 samples apart, twice.
    EXPECT_EQ(gallery.intervalHistogram()[PulseGallery::intervalBin(2000.0 / second)], 2u);
}

TEST(PulseGallery, aOneSampleSpikeIsAPulseThatTheSamplingStepCountsOrSkips)
{
    // Step 5 visits samples 1, 6, 11, …: 1001 is visited, 2003 is not.
    PulseGallery gallery;
    const PulseGallery::Detector detector{30, 3, 5};
    gallery.addSecond(quiet, detector);
    gallery.addSecond(secondWithDips({1001, 2003}, 0, 1), detector);
    ASSERT_EQ(gallery.pulses().size(), 2u);
    for (const PulseGallery::Pulse &pulse : gallery.pulses()) {
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore - 1], 128);
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore], 0);
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore + 1], 128);
    }
    EXPECT_TRUE(gallery.pulses()[0].counted());
    EXPECT_FALSE(gallery.pulses()[1].counted());
    EXPECT_EQ(gallery.pulsesCounted(), 1u);
}

TEST(PulseGallery, aPulseAcrossTheEndOfASecondIsKeptWholeAndCountedOnce)
{
    PulseGallery gallery;
    const PulseGallery::Detector detector{30, 3, 1};
    gallery.addSecond(quiet, detector);
    std::vector<std::uint8_t> first = quiet;
    std::vector<std::uint8_t> next = quiet;
    for (std::size_t i = second - 3; i < second; ++i)
        first[i] = 10;
    for (std::size_t i = 0; i < 3; ++i)
        next[i] = 10;
    gallery.addSecond(first, detector);
    EXPECT_TRUE(gallery.pulses().empty()); // what follows it is still to come
    gallery.addSecond(next, detector);
    ASSERT_EQ(gallery.pulses().size(), 1u);
    const PulseGallery::Pulse &pulse = gallery.pulses()[0];
    for (int k = 0; k < PulseGallery::traceLength; ++k)
        EXPECT_EQ(pulse.trace[std::size_t(k)], k >= PulseGallery::samplesBefore && k < PulseGallery::samplesBefore + 6 ? 10 : 128)
            << k;
    EXPECT_EQ(pulse.counts, 1);
}

TEST(PulseGallery, aCountBelongsToThePulseItFollowsEvenWhenTheNextComesSoon)
{
    // A shallow dip the levels miss, then 40 samples (1.8 ms) later a deep one they count.
    PulseGallery gallery;
    const PulseGallery::Detector detector{30, 3, 1};
    std::vector<std::uint8_t> pair = secondWithDips({1040});
    for (std::size_t i = 1000; i < 1003; ++i)
        pair[i] = 45;
    gallery.addSecond(quiet, detector);
    gallery.addSecond(pair, detector);
    ASSERT_EQ(gallery.pulses().size(), 2u);
    EXPECT_FALSE(gallery.pulses()[0].counted());
    EXPECT_TRUE(gallery.pulses()[1].counted());
}

TEST(PulseGallery, countsWherePulsesAreNotTwiceInOneAndPulsesTheLevelsMissAreToldApart)
{
    struct Case
    {
        const char *name;
        std::vector<std::uint8_t> sound;
        PulseGallery::Detector detector;
        PulseCensus::Direction direction;
        std::size_t pulses;
        std::size_t counted;
        std::size_t twice;
        std::size_t elsewhere;
    };
    // A level just above the baseline: the deep dips never bring the sound above it, while
    // five blips of 3 levels, too small to be pulses, each count.
    std::vector<std::uint8_t> blips = secondWithDips({2000, 8000});
    for (const std::size_t at : {500, 4000, 6000, 12000, 20000})
        blips[at] = 131;
    // Ripple in a dip's floor that crosses both levels: one pulse, counted twice.
    std::vector<std::uint8_t> ripple = secondWithDips({3000}, 10, 5);
    ripple[3002] = 40;
    const Case cases[] = {
        {"a_level_in_the_noise", blips, {129, 0, 1}, PulseCensus::Direction::Down, 2, 0, 0, 5},
        // Pulses that go up, not inverted: the start-up levels lie far below them.
        {"pulses_going_up", secondWithDips({1000, 3000, 5000}, 245, 7, 127), {30, 3, 5}, PulseCensus::Direction::Up, 3,
         0, 0, 0},
        {"ripple_in_the_floor", ripple, {30, 3, 1}, PulseCensus::Direction::Down, 1, 1, 1, 0},
    };
    for (const Case &c : cases) {
        PulseGallery gallery;
        gallery.addSecond(secondWithDips({}, 10, 3, c.sound.front()), c.detector);
        gallery.addSecond(c.sound, c.detector);
        gallery.addSecond(secondWithDips({}, 10, 3, c.sound.front()), c.detector);
        EXPECT_EQ(gallery.direction(), c.direction) << c.name;
        EXPECT_EQ(gallery.pulsesSeen(), c.pulses) << c.name;
        EXPECT_EQ(gallery.pulsesCounted(), c.counted) << c.name;
        EXPECT_EQ(gallery.pulsesCountedTwice(), c.twice) << c.name;
        EXPECT_EQ(gallery.countsElsewhere(), c.elsewhere) << c.name;
    }
}

TEST(PulseGallery, intervalsRunAcrossSecondsAndTheOverlayKeepsTheLastFewDozen)
{
    PulseGallery gallery;
    // One pulse a second, at the same place: intervals of exactly one second.
    for (int s = 0; s < 60; ++s)
        gallery.addSecond(secondWithDips({500}, std::uint8_t(s)), {100, 0, 1});
    EXPECT_EQ(gallery.pulsesSeen(), 60u);
    EXPECT_EQ(gallery.pulsesCounted(), 60u);
    EXPECT_EQ(gallery.pulses().size(), PulseGallery::capacity);
    EXPECT_EQ(gallery.pulses().back().trace[PulseGallery::samplesBefore], 59); // the newest kept
    EXPECT_EQ(gallery.pulses().front().trace[PulseGallery::samplesBefore], 60 - int(PulseGallery::capacity));
    EXPECT_EQ(gallery.intervalHistogram()[PulseGallery::intervalBin(1.0)], 59u);

    gallery.clear();
    EXPECT_TRUE(gallery.pulses().empty());
    EXPECT_EQ(gallery.pulsesSeen(), 0u);
    gallery.addSecond(secondWithDips({500}), {30, 3, 1});
    EXPECT_EQ(gallery.pulsesSeen(), 1u);
    const auto &intervals = gallery.intervalHistogram();
    EXPECT_EQ(std::accumulate(intervals.begin(), intervals.end(), std::size_t(0)), 0u);
}

TEST(PulseGallery, intervalBinsRunFromATenthOfAMillisecondToTenSecondsAndClampBothEnds)
{
    EXPECT_EQ(PulseGallery::intervalBin(0.0), 0u);
    EXPECT_EQ(PulseGallery::intervalBin(1e-5), 0u);
    EXPECT_EQ(PulseGallery::intervalBin(1e-3), 4u);
    EXPECT_EQ(PulseGallery::intervalBin(0.1), 12u); // three decades above 0.1 ms, four bins a decade
    EXPECT_EQ(PulseGallery::intervalBin(1e3), PulseGallery::intervalBins - 1);
    EXPECT_DOUBLE_EQ(PulseGallery::intervalBinStart(4), 1e-3);
}

} // namespace
