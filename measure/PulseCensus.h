#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The pulses a stretch of sound holds, found the way a person reading the trace would find
// them rather than the way the detector counts: against a local baseline, the running median
// of the 33 samples (1.5 ms) around each sample, so that hum, a baseline that drifts after a
// burst, and the slow overshoot or undershoot after a pulse are baseline and not pulses. A
// pulse is one excursion of the sample from that baseline, beyond the noise, until it comes
// back; ripple on a clipped pulse stays one pulse.
//
// Fed one second at a time, in order, samples 0–255; it keeps no samples, only each
// direction's excursions that reach past `recordedDepth` levels and the residual's histogram.
class PulseCensus
{
public:
    static constexpr int windowSamples = 33; // odd: the median is the middle sample
    static constexpr int halfWindow = windowSamples / 2;
    // An excursion begins once the sample is this many levels past the baseline, and ends once it
    // is back within `endDepth` of it.
    static constexpr int startDepth = 3;
    static constexpr int endDepth = 1;
    // Excursions shallower than this are counted in the histogram only.
    static constexpr int recordedDepth = 6;

    enum class Direction { Down, Up };

    struct Excursion
    {
        std::int64_t start = 0;   // sample index of its first sample since the census began
        std::int16_t depth = 0;   // how far it went past the local baseline, in levels
        std::int16_t width = 0;   // samples at least `startDepth` past the baseline (capped)
        std::uint8_t extreme = 0; // the sample at its deepest: what the detector sees there
        std::uint8_t baseline = 0; // the local baseline there
    };

    // The noise of the sound around its local baseline, and the baseline's own range.
    struct Noise
    {
        double spread = 0.0; // 1.4826 × the median absolute residual: a robust standard deviation
        int halfWidth = 2;   // six spreads, rounded up, at least 2 levels
        int baseline = 128;  // the median baseline
        int baselineLow = 128;  // the baseline's 0.1 % and 99.9 % points: hum and drift
        int baselineHigh = 128;
    };

    // Which excursions are the pulses: the direction whose excursions are deep and short
    // (Σ depth² ÷ width), since a pulse is sharp and the coupling's answer to it broad and
    // shallow; of that direction, the excursions past both the noise (with room to spare) and a
    // third of what the deeper ones reach, so that the ripple and pre-dips a resampler leaves
    // beside each pulse are not pulses.
    struct Pulses
    {
        Direction direction = Direction::Down;
        std::size_t count = 0;
        // The other direction's excursions past the same depth: the rebound of each pulse, hum peaks.
        std::size_t opposite = 0;
        int leastDepth = 0;   // an excursion of `direction` at least this deep is a pulse
        int typicalDepth = 0; // the depth that half of the pulses reach
        int narrowWidth = 0;  // nine in ten pulses are at least this many samples wide
    };

    void addSecond(std::span<const std::uint8_t> samples);
    void clear();
    // Drops the excursions that began before sample `start`, keeping the median and the noise:
    // for a census that follows the sound for hours and judges the pulses by the recent ones.
    void forgetExcursionsBefore(std::int64_t start);

    std::int64_t samplesSeen() const { return m_fed; }
    const std::vector<Excursion> &excursions(Direction direction) const
    {
        return direction == Direction::Down ? m_down : m_up;
    }
    Noise noise() const;
    Pulses pulses() const;

private:
    struct Tracker
    {
        bool inside = false;
        Excursion current;
    };
    void track(Tracker &tracker, std::vector<Excursion> &found, int past, std::int64_t index, std::uint8_t sample,
               std::uint8_t baseline);

    // The running median: the window's samples, their histogram, the median and how many lie below it.
    std::array<std::uint8_t, windowSamples> m_window{};
    std::array<int, 256> m_windowLevels{};
    int m_filled = 0;
    int m_median = 128;
    int m_below = 0;
    std::int64_t m_fed = 0;

    std::array<std::int64_t, 256> m_absoluteResiduals{};
    std::array<std::int64_t, 256> m_baselines{};
    Tracker m_downTracker;
    Tracker m_upTracker;
    std::vector<Excursion> m_down;
    std::vector<Excursion> m_up;
};
