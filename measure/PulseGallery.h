#pragma once

#include "PulseCensus.h"
#include "SoundFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

// The pulses of the live sound, kept for the pulse view whether the detector counted them or
// not: every excursion that PulseCensus tells for a pulse (against a local baseline, beyond the
// noise), sample by sample around where it leaves the baseline, with whether the detector
// counted it by its own rule (the levels and sampling step it used, the arm flag carried from
// second to second). Since the last clear(): histograms of the pulses' depths and of the times
// between them, how many pulses there were, how many were counted (and counted twice), and how
// many counts fell where no pulse was. Fed one second at a time, samples 0–255 as the detector sees them.
//
// A pulse is kept once the sound after it has been heard, so the newest may wait for the next
// second; the arm flag starts unarmed, so in the first second the detector's view of a pulse
// begun in the second before may differ.
class PulseGallery
{
public:
    // The stretch kept around each pulse's start, in samples (one sample ≈ 45.4 µs): 0.7 ms
    // before it and 5.1 ms after, long enough for the detector's count of it and the rebound.
    static constexpr int samplesBefore = 16;
    static constexpr int samplesAfter = 112;
    static constexpr int traceLength = samplesBefore + 1 + samplesAfter;
    // A count this many samples before a pulse's start is still the pulse's: the census's
    // baseline and the detector's level can differ by a level or two on a steep edge.
    static constexpr int countLead = 2;
    // Pulses kept for the overlay: the last few dozen.
    static constexpr std::size_t capacity = 48;
    // The pulses are told from the excursions of the last five minutes.
    static constexpr std::int64_t judgedSamples = 300 * std::int64_t(SoundFormat::samplesPerSecond);

    // Depth histogram: bins of `depthBinLevels` levels from 0 up to 255.
    static constexpr int depthBinLevels = 8;
    static constexpr std::size_t depthBins = 256 / depthBinLevels;
    // Interval histogram: `intervalBinsPerDecade` bins a decade from 0.1 ms to 10 s, with
    // shorter intervals in the first bin and longer ones in the last.
    static constexpr double shortestIntervalSeconds = 1e-4;
    static constexpr int intervalBinsPerDecade = 4;
    static constexpr std::size_t intervalBins = 5 * intervalBinsPerDecade;

    // The detector's settings for a second, as it used them.
    struct Detector
    {
        std::int16_t threshold = 0;
        std::int16_t deadBand = 0;
        std::int16_t sampleStep = 1;
    };

    struct Pulse
    {
        // Samples from `samplesBefore` before the start to `samplesAfter` after it; -1 where
        // the sound is no longer (or not yet) at hand.
        std::array<std::int16_t, traceLength> trace{};
        int depth = 0;    // how far it went past its local baseline, in levels
        int baseline = 0; // the local baseline at its deepest
        // The detector's counts from `countLead` samples before its start to the end of its
        // stretch or the next pulse: 0 is a missed pulse, 2 or more a pulse counted twice.
        int counts = 0;
        bool counted() const { return counts > 0; }
    };

    void addSecond(std::span<const std::uint8_t> samples, const Detector &detector);
    // Forgets every pulse, both histograms and the sound heard, as at a new measurement.
    void clear();

    const std::deque<Pulse> &pulses() const { return m_pulses; }
    const std::array<std::size_t, depthBins> &depthHistogram() const { return m_depths; }
    const std::array<std::size_t, intervalBins> &intervalHistogram() const { return m_intervals; }
    // The noise around the local baseline since clear().
    PulseCensus::Noise noise() const { return m_census.noise(); }
    // Which way the pulses go in the sound as the detector sees it (it counts dips).
    PulseCensus::Direction direction() const { return m_direction; }
    // The levels used for the last second.
    int lowerLevel() const { return m_lowerLevel; }
    int upperLevel() const { return m_upperLevel; }
    std::size_t pulsesSeen() const { return m_pulsesSeen; }
    std::size_t pulsesCounted() const { return m_pulsesCounted; }
    // Of those, the pulses the detector counted more than once: ripple or noise on an edge.
    std::size_t pulsesCountedTwice() const { return m_pulsesCountedTwice; }
    // Counts the detector made where no pulse was: noise reaching a level, or ripple.
    std::size_t countsElsewhere() const { return m_countsElsewhere; }

    // The bin of an interval, and the lower edge of a bin in seconds.
    static std::size_t intervalBin(double seconds);
    static double intervalBinStart(std::size_t bin);

private:
    void keep(const PulseCensus::Excursion &excursion, std::optional<std::int64_t> nextStart);

    PulseCensus m_census;
    PulseCensus::Direction m_direction = PulseCensus::Direction::Down;
    // The excursions not yet judged (the sound after them is still to come), each direction in
    // order, and the start of the last one taken from the census.
    std::array<std::deque<PulseCensus::Excursion>, 2> m_pending;
    std::array<std::int64_t, 2> m_lastStart{-1, -1};
    // Where the detector counted, on the census's sample count, not yet given to a pulse.
    std::deque<std::int64_t> m_counts;
    std::vector<std::int32_t> m_positions;
    bool m_armed = false;
    // The last second and the one before it, for the traces, and where they begin.
    std::vector<std::uint8_t> m_recent;
    std::int64_t m_recentStart = 0;

    std::deque<Pulse> m_pulses;
    std::array<std::size_t, depthBins> m_depths{};
    std::array<std::size_t, intervalBins> m_intervals{};
    int m_lowerLevel = 0;
    int m_upperLevel = 0;
    std::size_t m_pulsesSeen = 0;
    std::size_t m_pulsesCounted = 0;
    std::size_t m_pulsesCountedTwice = 0;
    std::size_t m_countsElsewhere = 0;
    std::optional<std::int64_t> m_lastPulseStart;
};
