#include "PulseGallery.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

constexpr std::size_t second = SoundFormat::samplesPerSecond;

// A quiet second at 128 with three-sample dips to `floor` starting at `starts`.
std::vector<std::uint8_t> secondWithDips(const std::vector<std::size_t> &starts, std::uint8_t floor = 10)
{
    std::vector<std::uint8_t> samples(second, 128);
    for (const std::size_t start : starts)
        for (std::size_t i = start; i < start + 3; ++i)
            samples[i] = floor;
    return samples;
}

TEST(PulseGallery, keepsEachPulseAlignedOnItsCrossingOfTheLowerLevel)
{
    PulseGallery gallery;
    gallery.addSecond(secondWithDips({5, 1000, 1000 + 2205}), 30, 3);
    ASSERT_EQ(gallery.pulses().size(), 3u);
    EXPECT_EQ(gallery.lowerLevel(), 27);
    EXPECT_EQ(gallery.upperLevel(), 33);
    EXPECT_EQ(gallery.noise().baseline, 128);
    for (const PulseGallery::Pulse &pulse : gallery.pulses()) {
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore], 10);
        EXPECT_EQ(pulse.trace[PulseGallery::samplesBefore + 3], 128);
        EXPECT_EQ(pulse.depth, 118);
    }
    // The first pulse lies 5 samples into the second: what came before it is not there.
    EXPECT_EQ(gallery.pulses()[0].trace[PulseGallery::samplesBefore - 6], -1);
    EXPECT_EQ(gallery.pulses()[0].trace[PulseGallery::samplesBefore - 5], 128);
    EXPECT_EQ(gallery.pulses()[1].trace[0], 128);

    EXPECT_EQ(gallery.depthHistogram()[118 / PulseGallery::depthBinLevels], 3u);
    // 995 samples (45 ms) and 2,205 samples (0.1 s) apart.
    const auto &intervals = gallery.intervalHistogram();
    EXPECT_EQ(std::accumulate(intervals.begin(), intervals.end(), std::size_t(0)), 2u);
    EXPECT_EQ(intervals[PulseGallery::intervalBin(995.0 / second)], 1u);
    EXPECT_EQ(intervals[PulseGallery::intervalBin(0.1)], 1u);
    EXPECT_EQ(PulseGallery::intervalBin(0.1), 12u); // three decades above 0.1 ms, four bins a decade
}

TEST(PulseGallery, intervalsRunAcrossSecondsAndTheOverlayKeepsTheLastFewDozen)
{
    PulseGallery gallery;
    // One pulse a second, at the same place: intervals of exactly one second.
    for (int s = 0; s < 60; ++s)
        gallery.addSecond(secondWithDips({500}, std::uint8_t(s)), 100, 0);
    EXPECT_EQ(gallery.pulsesSeen(), 60u);
    EXPECT_EQ(gallery.pulses().size(), PulseGallery::capacity);
    EXPECT_EQ(gallery.pulses().back().trace[PulseGallery::samplesBefore], 59); // the newest kept
    EXPECT_EQ(gallery.pulses().front().trace[PulseGallery::samplesBefore], 60 - int(PulseGallery::capacity));
    EXPECT_EQ(gallery.intervalHistogram()[PulseGallery::intervalBin(1.0)], 59u);

    gallery.clear();
    EXPECT_TRUE(gallery.pulses().empty());
    gallery.addSecond(secondWithDips({500}), 30, 3);
    const auto &intervals = gallery.intervalHistogram();
    EXPECT_EQ(std::accumulate(intervals.begin(), intervals.end(), std::size_t(0)), 0u);
}

TEST(PulseGallery, intervalBinsRunFromATenthOfAMillisecondToTenSecondsAndClampBothEnds)
{
    EXPECT_EQ(PulseGallery::intervalBin(0.0), 0u);
    EXPECT_EQ(PulseGallery::intervalBin(1e-5), 0u);
    EXPECT_EQ(PulseGallery::intervalBin(1e-3), 4u);
    EXPECT_EQ(PulseGallery::intervalBin(1e3), PulseGallery::intervalBins - 1);
    EXPECT_DOUBLE_EQ(PulseGallery::intervalBinStart(4), 1e-3);
}

} // namespace
