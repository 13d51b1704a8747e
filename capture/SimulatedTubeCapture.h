#pragma once

#include "BufferedCapture.h"
#include "InputDescription.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <optional>
#include <random>

// A synthetic Geiger–Müller tube for demonstrations and tests: pulses at Poisson-random
// times on a noisy baseline, generated sample by sample and paced like a live input.
//
// Shape at 22,050 samples/s (one sample ≈ 45.4 µs), every value 0–255, noise uniform in
// −2…+2 on every sample:
//   baseline  128;
//   dip       the first sample at or after the pulse time falls straight to 2 (0–4 with
//             noise) and the dip stays there for 7 samples (≈ 317 µs, the clipped discharge);
//   recovery  the k-th sample after the dip is 128 − 126·exp(−k·45.4 µs / 120 µs), about 42
//             for k = 1, back to 128 (rounded) from k = 15 on.
// A pulse that arrives before the shape has recovered restarts it (dead time), so pulses
// closer than about 8 samples merge into one dip.
//
// A detector with threshold 30 and dead band 3 that visits every 5th sample arms on a
// visited sample below 33 and counts on a later one above 27. The 7-sample dip always holds
// at least one visited sample (≤ 4), and every sample after the dip is at least 40, so an
// isolated pulse arms it exactly once and counts exactly once, whatever the visiting phase.
class SimulatedTubeCapture : public BufferedCapture, public InputDescription
{
    Q_OBJECT

public:
    // Rates outside 0–MaxCountsPerMinute (or not finite) are brought into that range.
    static constexpr double MaxCountsPerMinute = 10'000'000.0;

    // Without a seed, every OpenDevice draws a fresh one from std::random_device; with one,
    // every OpenDevice restarts the same pulse sequence. fast: produce a second of sound as
    // soon as a buffer is queued instead of one second per second.
    SimulatedTubeCapture(double countsPerMinute, std::optional<quint64> seed, bool fast,
                         QObject *parent = nullptr);

    QString sourceLabel() const override;
    SourceKind sourceKind() const override { return SourceKind::Simulation; }
    // "simulated tube, 30 CPM", with ", seed N" when it was given one.
    QString inputDescription() const override;

    // Pulses whose dip starts within the samples produced since OpenDevice.
    qint64 pulsesGenerated() const;

protected:
    QString openSource() override;
    qint64 produce(std::uint8_t *out, qint64 maxSamples) override;

private:
    static constexpr int DipSamples = 7;
    static constexpr int ShapeSamples = 24; // dip and recovery; the baseline follows

    double nextGapSamples();
    int noise();

    const double m_countsPerMinute;
    const double m_pulsesPerSample;
    const std::optional<quint64> m_seed;
    std::array<int, ShapeSamples> m_shape{};

    std::mt19937_64 m_random;
    qint64 m_samplesMade = 0;
    double m_nextPulseAt = 0.0;         // in samples since OpenDevice, fractional
    qint64 m_samplesSincePulse = ShapeSamples; // ShapeSamples or more: on the baseline
    qint64 m_pulses = 0;
};
