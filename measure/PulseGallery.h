#pragma once

#include "SignalAnalysis.h"
#include "SoundFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

// The last pulses of the sound, kept for the pulse view: each one sample by sample around the
// point where it crossed the lower level (threshold − dead band) on its way down, with its
// depth below the baseline; and, since the last clear(), histograms of the depths and of the
// times between pulses. Fed one second at a time, samples 0–255 as the detector sees them.
class PulseGallery
{
public:
    // The stretch kept around each crossing, in samples (one sample ≈ 45.4 µs).
    static constexpr int samplesBefore = 16;
    static constexpr int samplesAfter = 48;
    static constexpr int traceLength = samplesBefore + 1 + samplesAfter;
    // Pulses kept for the overlay: the last few dozen.
    static constexpr std::size_t capacity = 48;

    // Depth histogram: bins of `depthBinLevels` levels from 0 up to 255.
    static constexpr int depthBinLevels = 8;
    static constexpr std::size_t depthBins = 256 / depthBinLevels;
    // Interval histogram: `intervalBinsPerDecade` bins a decade from 0.1 ms to 10 s, with
    // shorter intervals in the first bin and longer ones in the last.
    static constexpr double shortestIntervalSeconds = 1e-4;
    static constexpr int intervalBinsPerDecade = 4;
    static constexpr std::size_t intervalBins = 5 * intervalBinsPerDecade;

    struct Pulse
    {
        // Samples from `samplesBefore` before the crossing to `samplesAfter` after it; -1 where
        // the stretch runs past either end of its second.
        std::array<std::int16_t, traceLength> trace{};
        int depth = 0; // baseline − the lowest sample after the crossing
    };

    // Adds one second with the levels the detector used for it.
    void addSecond(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand);
    // Forgets every pulse and both histograms, as at a new measurement.
    void clear();

    const std::deque<Pulse> &pulses() const { return m_pulses; }
    const std::array<std::size_t, depthBins> &depthHistogram() const { return m_depths; }
    const std::array<std::size_t, intervalBins> &intervalHistogram() const { return m_intervals; }
    // The noise band of the last second, and the levels used for it.
    const SignalAnalysis::NoiseBand &noise() const { return m_noise; }
    int lowerLevel() const { return m_lowerLevel; }
    int upperLevel() const { return m_upperLevel; }
    std::size_t pulsesSeen() const { return m_pulsesSeen; }

    // The bin of an interval, and the lower edge of a bin in seconds.
    static std::size_t intervalBin(double seconds);
    static double intervalBinStart(std::size_t bin);

private:
    std::deque<Pulse> m_pulses;
    std::array<std::size_t, depthBins> m_depths{};
    std::array<std::size_t, intervalBins> m_intervals{};
    SignalAnalysis::NoiseBand m_noise;
    int m_lowerLevel = 0;
    int m_upperLevel = 0;
    std::size_t m_pulsesSeen = 0;
    // Samples fed since clear(), and where the last crossing was, on that count.
    std::int64_t m_samplesFed = 0;
    std::optional<std::int64_t> m_lastCrossing;
};
