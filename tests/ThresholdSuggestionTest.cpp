#include "PulseCensus.h"
#include "PulseDetector.h"
#include "TestSignals.h"
#include "ThresholdSuggestion.h"
#include "ThresholdSweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <span>

namespace {

using Verdict = ThresholdSuggestion::Verdict;
constexpr std::size_t second = TubeSignal::samplesPerSecond;

// Counts a whole recording second by second, as the meter does, with the arm flag carried and
// the input inverted when the settings say so.
std::int64_t countWith(std::vector<std::uint8_t> samples, const ThresholdSuggestion::Settings &settings)
{
    if (settings.invert) {
        for (std::uint8_t &sample : samples)
            sample = std::uint8_t(255 - sample);
    }
    bool armed = false;
    std::int64_t total = 0;
    for (std::size_t at = 0; at + second <= samples.size(); at += second)
        total += PulseDetector::countPulses(std::span(samples).subspan(at, second), settings.threshold,
                                            settings.deadBand, settings.sampleStep, armed);
    return total;
}

TEST(ThresholdSweep, countsWhatTheDetectorCountsAtEveryThreshold)
{
    // Noise over the whole range and a few dips, so that every threshold sees arming, firing
    // and levels in between; the arm flag must carry over from second to second.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<std::uint8_t> samples(3 * second);
    for (std::uint8_t &sample : samples)
        sample = std::uint8_t(std::clamp(int(std::lround(128 + noise(random))), 0, 255));
    struct Setting
    {
        int deadBand;
        int step;
        int phase;
    };
    for (const Setting setting : {Setting{0, 1, 0}, Setting{3, 1, 0}, Setting{-2, 1, 0}, Setting{-8, 3, 2},
                                  Setting{5, 5, 0}, Setting{-1, 2, 1}, Setting{300, 1, 0}, Setting{-300, 1, 0}}) {
        ThresholdSweep sweep(setting.deadBand, setting.step, setting.phase);
        for (std::size_t at = 0; at < samples.size(); at += second)
            sweep.addSecond(std::span(samples).subspan(at, second));
        for (int threshold = 0; threshold < ThresholdSweep::levels; ++threshold) {
            bool armed = false;
            std::int64_t counted = 0;
            for (std::size_t at = 0; at < samples.size(); at += second)
                counted += PulseDetector::countPulses(std::span(samples).subspan(at + std::size_t(setting.phase),
                                                                                 second - std::size_t(setting.phase)),
                                                      std::int16_t(threshold), std::int16_t(setting.deadBand),
                                                      std::int16_t(setting.step), armed);
            ASSERT_EQ(sweep.counts()[std::size_t(threshold)], counted)
                << "threshold " << threshold << ", dead band " << setting.deadBand << ", step " << setting.step
                << ", phase " << setting.phase;
        }
    }
}

TEST(PulseCensus, findsEachPulseOnceAgainstALocalBaselineThroughHumAndOvershoot)
{
    // Dips of 60 levels, each followed by a broad overshoot of 30, on 50 Hz hum of ±25 levels:
    // a global median and spread would take the hum for noise and the overshoot for pulses.
    TubeSignal signal;
    signal.floor = 68;
    signal.dipSamples = 2;
    signal.noiseSigma = 0.7;
    std::vector<std::uint8_t> samples = signal.samples();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double hum = 25.0 * std::sin(2.0 * std::numbers::pi * 50.0 * double(i) / double(second));
        samples[i] = std::uint8_t(std::clamp(int(std::lround(samples[i] + hum)), 0, 255));
    }
    // The overshoot: 30 levels decaying over a millisecond after each dip.
    std::vector<std::uint8_t> shaped = samples;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 100 && samples[i] >= 100) {
            for (std::size_t k = 0; k < 40 && i + k < samples.size(); ++k)
                shaped[i + k] = std::uint8_t(std::min(255.0, shaped[i + k] + 30.0 * std::exp(-double(k) / 12.0)));
        }
    }
    PulseCensus census;
    for (std::size_t at = 0; at < shaped.size(); at += second)
        census.addSecond(std::span(shaped).subspan(at, second));

    const PulseCensus::Noise noise = census.noise();
    EXPECT_LE(noise.halfWidth, 6) << "the hum widened the noise band";
    EXPECT_LE(noise.baselineLow, 105);
    EXPECT_GE(noise.baselineHigh, 150);
    std::size_t deep = 0;
    for (const PulseCensus::Excursion &dip : census.excursions(PulseCensus::Direction::Down))
        deep += dip.depth >= 20 ? 1 : 0;
    EXPECT_EQ(deep, std::size_t(signal.totalPulses()));

    const ThresholdSuggestion::Result result = ThresholdSuggestion::suggest(shaped);
    EXPECT_FALSE(result.pulsesGoUp);
    EXPECT_EQ(result.pulsesSeen, std::size_t(signal.totalPulses()));
}

struct Case
{
    const char *name;
    TubeSignal signal;
    Verdict verdict;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

class Suggestion : public testing::TestWithParam<Case>
{
};

TEST_P(Suggestion, saysHowSureItIsAndItsSettingsCountEveryPulseOnce)
{
    const Case &c = GetParam();
    const std::vector<std::uint8_t> samples = c.signal.samples();
    const ThresholdSuggestion::Result result = ThresholdSuggestion::suggest(samples);
    EXPECT_EQ(result.verdict, c.verdict);
    EXPECT_EQ(result.samplesAnalysed, samples.size());
    if (c.verdict == Verdict::NoPulses || c.verdict == Verdict::NoiseTooHigh) {
        EXPECT_FALSE(result.settings);
        return;
    }
    ASSERT_TRUE(result.settings);
    ASSERT_TRUE(result.plateau);
    EXPECT_EQ(result.settings->invert, c.signal.positive);
    EXPECT_EQ(result.pulsesGoUp, c.signal.positive);
    EXPECT_EQ(result.pulsesSeen, std::size_t(c.signal.totalPulses()));
    // The threshold is the plateau's middle, and the counts along the plateau are its own.
    EXPECT_EQ(result.settings->threshold, (result.plateau->low + result.plateau->high) / 2);
    EXPECT_EQ(result.plateau->counts.size(), std::size_t(result.plateau->width()));
    EXPECT_EQ(countWith(samples, *result.settings), c.signal.totalPulses());
}

TubeSignal with(void (*change)(TubeSignal &))
{
    TubeSignal signal;
    change(signal);
    return signal;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, Suggestion,
    testing::Values(
        Case{"clean_dips", TubeSignal{}, Verdict::Confident},
        // Pulses that go up: the suggestion inverts the input itself.
        Case{"positive_pulses", with([](TubeSignal &s) { s.positive = true; }), Verdict::Confident},
        // A short dip with a slow, noisy way back, the kind the start-up settings half miss.
        Case{"short_dips_slow_recovery", with([](TubeSignal &s) {
                 s.dipSamples = 2;
                 s.floor = 7;
                 s.recoverySamples = 5;
                 s.noiseSigma = 2.0;
             }),
             Verdict::Confident},
        // Dips that reach only to 45: the start-up threshold of 30 never sees them.
        Case{"dips_to_45", with([](TubeSignal &s) {
                 s.floor = 45;
                 s.dipSamples = 3;
             }),
             Verdict::Confident},
        // Six pulses are not enough to trust, however clean.
        Case{"too_few_pulses", with([](TubeSignal &s) {
                 s.pulsesPerSecond = 2;
                 s.seconds = 3;
             }),
             Verdict::TooFewPulses},
        // Dips that never leave the noise, and no dips at all.
        Case{"dips_inside_the_noise", with([](TubeSignal &s) { s.floor = 125; }), Verdict::NoPulses},
        Case{"no_pulses", with([](TubeSignal &s) { s.pulsesPerSecond = 0; }), Verdict::NoPulses},
        // Noise that reaches as far as the pulses.
        Case{"heavy_noise", with([](TubeSignal &s) { s.noiseSigma = 40.0; }), Verdict::NoiseTooHigh}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Suggestion, invertsRelativeToTheSoundItWasGivenAndCountsTheRebound)
{
    // The meter already inverts a kit whose pulses go down: the suggestion undoes it.
    TubeSignal signal;
    std::vector<std::uint8_t> samples = signal.samples();
    std::vector<std::uint8_t> turned = samples;
    for (std::uint8_t &sample : turned)
        sample = std::uint8_t(255 - sample);
    const ThresholdSuggestion::Result result = ThresholdSuggestion::suggest(turned, true);
    ASSERT_TRUE(result.settings);
    EXPECT_TRUE(result.pulsesGoUp);
    EXPECT_FALSE(result.settings->invert);
    EXPECT_EQ(countWith(samples, *result.settings), signal.totalPulses());
}

TEST(Suggestion, takesStepOneForPulsesOfOneOrTwoSamplesAndALargerOneForWidePulses)
{
    TubeSignal narrow;
    narrow.dipSamples = 1;
    narrow.floor = 40;
    const ThresholdSuggestion::Result spikes = ThresholdSuggestion::suggest(narrow.samples());
    ASSERT_TRUE(spikes.settings);
    EXPECT_EQ(spikes.settings->sampleStep, 1);

    TubeSignal wide;
    wide.dipSamples = 12;
    const ThresholdSuggestion::Result broad = ThresholdSuggestion::suggest(wide.samples());
    ASSERT_TRUE(broad.settings);
    EXPECT_GT(broad.settings->sampleStep, 1);
    EXPECT_EQ(countWith(wide.samples(), *broad.settings), wide.totalPulses());
}

TEST(Suggestion, takesAHysteresisWhereRippleOnThePulseWouldCountTwice)
{
    // A slow way back with ±3 levels of noise on it: without a gap between arming and counting,
    // the noise on the edge counts a pulse more than once at every threshold it crosses.
    TubeSignal signal;
    signal.dipSamples = 3;
    signal.recoverySamples = 60;
    signal.noiseSigma = 3.0;
    const std::vector<std::uint8_t> samples = signal.samples();
    const ThresholdSuggestion::Result result = ThresholdSuggestion::suggest(samples);
    ASSERT_TRUE(result.settings);
    EXPECT_LT(result.settings->deadBand, 0);
    EXPECT_EQ(countWith(samples, *result.settings), signal.totalPulses());
}

} // namespace
