#pragma once

#include "PulseCensus.h"
#include "ThresholdSweep.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Suggests detector settings from seconds of sound, and says how sure the suggestion is.
//
// How it decides:
// 1. The pulses: PulseCensus finds the excursions from a local baseline (hum, drift and the
//    slow overshoot after a pulse are baseline) and tells the pulses among them
//    (PulseCensus::pulses): the direction whose excursions are deep and short, and of it those
//    deeper than both the noise and a third of what the deeper ones reach. Pulses that go up
//    are to be inverted.
// 2. The count at every threshold: ThresholdSweep counts, with the detector's own rule, what
//    every threshold 0–255 would have counted, for dead bands 0, −1, −2, −3, −5 and −8, at
//    sampling step 1. A negative dead band is a hysteresis: the detector then arms below
//    threshold − |dead band| and counts above threshold + |dead band|, so ripple or noise
//    smaller than the gap never counts twice. (A positive one only makes every sample between
//    the two levels count at once.)
// 3. The plateau: the widest stretch of thresholds along which the count stays within 1 % (or 2
//    pulses) and agrees with the pulses seen, with both levels clear of the noise band on the
//    same side of the baseline. Below the baseline the detector counts the dips; above it, it
//    counts the rebound after each dip (the overshoot of an AC-coupled pulse), whichever gives
//    the wider plateau. The threshold is the plateau's middle, the dead band the one with the
//    widest plateau (the smallest hysteresis where several are as wide).
// 4. The sampling step: the largest step up to 4, and up to half the width of the narrower
//    pulses, at which every sampling phase counts as step 1 does along the middle of the
//    plateau; pulses of one or two samples keep step 1.
// 5. The verdict: confident with at least `pulsesWanted` pulses and a plateau at least
//    `minimumPlateauWidth` levels wide; otherwise what is missing.
class ThresholdSuggestion
{
public:
    enum class Verdict {
        Confident,
        TooFewPulses, // a plateau, but too few pulses to trust it: listen longer
        NoPlateau,    // pulses, but no threshold counts them steadily
        NoiseTooHigh, // the noise or hum reaches as far as the pulses do
        NoPulses,     // nothing sharp leaves the noise
    };

    static constexpr std::size_t pulsesWanted = 30;
    static constexpr int minimumPlateauWidth = 5;
    static constexpr std::array<int, 6> deadBands{0, -1, -2, -3, -5, -8};
    static constexpr int maximumSampleStep = 4;

    struct Settings
    {
        std::int16_t threshold = 0;
        std::int16_t deadBand = 0;
        std::int16_t sampleStep = 1;
        // Whether the meter is to invert its input (255 − sample): the pulses go up.
        bool invert = false;
    };

    // A stretch of thresholds with the counts the detector makes at each.
    struct Plateau
    {
        int low = 0;
        int high = -1;
        std::vector<std::int64_t> counts; // at low, low + 1, … high
        int width() const { return high - low + 1; }
    };

    struct Result
    {
        Verdict verdict = Verdict::NoPulses;
        std::size_t samplesAnalysed = 0;
        // The pulses' direction in the sound as the detector saw it while listening.
        bool pulsesGoUp = false;
        PulseCensus::Noise noise;
        std::size_t pulsesSeen = 0;
        // The excursions against the other way: the rebound of each pulse, hum peaks.
        std::size_t oppositeSeen = 0;
        // How deep the pulses seen went past their local baseline, in levels: a histogram 0–255.
        std::array<std::size_t, 256> depths{};
        // The depth that half of the pulses seen reach.
        int typicalDepth = 0;
        // Absent when no plateau was found.
        std::optional<Settings> settings;
        std::optional<Plateau> plateau;
        // The count at every threshold 0–255 with the suggested dead band at step 1, with the
        // suggested inversion (the dead band 0 when nothing was suggested).
        std::array<std::int64_t, ThresholdSweep::levels> curve{};
    };

    // `inputInverted`: the samples fed were inverted (255 − sample) already, as the meter
    // inverts them before counting; the suggestion's `invert` is then about the raw input.
    explicit ThresholdSuggestion(bool inputInverted = false);

    void addSecond(std::span<const std::uint8_t> samples);
    std::size_t secondsHeard() const { return m_seconds.size(); }
    // The pulses seen so far, cheaply, to decide whether to listen on.
    std::size_t pulsesSeen() const;
    Result result() const;

    // All of `samples` at once, in seconds of 22,050 (a last short piece is left out).
    static Result suggest(std::span<const std::uint8_t> samples, bool inputInverted = false);

private:
    bool m_inputInverted;
    PulseCensus m_census;
    // Step-1 sweeps of the sound as fed ([0]) and turned over ([1]), one per dead band.
    std::array<std::vector<ThresholdSweep>, 2> m_sweeps;
    std::vector<std::vector<std::uint8_t>> m_seconds;
};
