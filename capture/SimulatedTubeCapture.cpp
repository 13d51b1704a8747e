/*
 * Synthesises unsigned 8-bit sound holding randomly timed pulses on a noisy baseline. The
 * constructor works out one pulse's shape as a table; openSource seeds the generator, clears the
 * counters and draws the first pulse time, so it has to run before produce. produce then steps
 * through the table sample by sample, going back to its start whenever a pulse falls due. Gaps and
 * noise draw from one generator, so changing the number or order of draws changes what a seed
 * yields.
 */
#include "SimulatedTubeCapture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr int BaselineLevel = 128;
constexpr int DipLevel = 2;
constexpr double RecoveryTimeConstantSeconds = 120e-6;

double boundedRate(double countsPerMinute)
{
    // NaN would slip through both the comparison and std::min; infinity becomes 0 here, not the
    // maximum.
    if (!std::isfinite(countsPerMinute) || countsPerMinute < 0.0)
        return 0.0;
    return std::min(countsPerMinute, SimulatedTubeCapture::MaxCountsPerMinute);
}

// "120", "0.5", "33.333": enough digits for any rate typed on a command line.
QString rateText(double countsPerMinute)
{
    QString text = QString::number(countsPerMinute, 'f', 3);
    // Three decimals guarantee a point, so the trimming stops there: "120.000" becomes "120.",
    // never "12".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}
}

SimulatedTubeCapture::SimulatedTubeCapture(double countsPerMinute, std::optional<quint64> seed,
                                           bool fast, QObject *parent)
    : BufferedCapture(fast ? Pacing::Fast : Pacing::RealTime, parent)
    , m_countsPerMinute(boundedRate(countsPerMinute))
    , m_pulsesPerSample(m_countsPerMinute / 60.0 / SamplesPerSecond)
    , m_seed(seed)
{
    const double tauSamples = RecoveryTimeConstantSeconds * SamplesPerSecond;
    for (int i = 0; i < ShapeSamples; ++i) {
        if (i < DipSamples) {
            m_shape[i] = DipLevel;
        } else {
            const int k = i - DipSamples + 1;
            const double level = BaselineLevel - (BaselineLevel - DipLevel) * std::exp(-k / tauSamples);
            m_shape[i] = int(std::lround(level));
        }
    }
}

QString SimulatedTubeCapture::sourceLabel() const
{
    return QStringLiteral("模擬GM管 %1 CPM").arg(rateText(m_countsPerMinute));
}

QString SimulatedTubeCapture::inputDescription() const
{
    const QString rate = QStringLiteral("simulated tube, %1 CPM").arg(rateText(m_countsPerMinute));
    return m_seed ? rate + QStringLiteral(", seed %1").arg(*m_seed) : rate;
}

qint64 SimulatedTubeCapture::pulsesGenerated() const
{
    return m_pulses;
}

QString SimulatedTubeCapture::openSource()
{
    if (m_seed) {
        m_random.seed(*m_seed);
    } else {
        std::random_device device;
        m_random.seed((quint64(device()) << 32) ^ device());
    }
    m_samplesMade = 0;
    m_pulses = 0;
    m_samplesSincePulse = ShapeSamples;
    m_nextPulseAt = nextGapSamples();
    return {};
}

qint64 SimulatedTubeCapture::produce(std::uint8_t *out, qint64 maxSamples)
{
    for (qint64 i = 0; i < maxSamples; ++i) {
        const double now = double(m_samplesMade);
        // A loop, since at the top rate about 7.6 pulses fall due per sample: each is counted, but
        // they share one dip.
        while (m_nextPulseAt <= now) {
            ++m_pulses;
            m_samplesSincePulse = 0;
            // Added to the due time, not to now, so rounding up to whole samples never slows the
            // rate.
            m_nextPulseAt += nextGapSamples();
        }
        const int level = m_samplesSincePulse < ShapeSamples ? m_shape[m_samplesSincePulse] : BaselineLevel;
        out[i] = std::uint8_t(std::clamp(level + noise(), 0, 255));
        if (m_samplesSincePulse < ShapeSamples)
            ++m_samplesSincePulse;
        ++m_samplesMade;
    }
    return maxSamples;
}

// Exponential gaps by inversion from raw 64-bit draws, so a seed gives the same sequence
// with any standard library.
double SimulatedTubeCapture::nextGapSamples()
{
    // An infinite gap keeps produce's loop from ever finding a pulse due.
    if (m_pulsesPerSample <= 0.0)
        return std::numeric_limits<double>::infinity();
    // The 53 bits kept fit a double exactly, so unit stays below 1 and the logarithm finite. At 60
    // CPM, 0.5 gives 0.693 × 22,050 ≈ 15,284 samples.
    const double unit = double(m_random() >> 11) * 0x1.0p-53; // [0, 1)
    return -std::log1p(-unit) / m_pulsesPerSample;
}

int SimulatedTubeCapture::noise()
{
    // Top 32 bits scaled onto 0…4 (bias below 1e-9), centred on 0.
    return int(((m_random() >> 32) * 5) >> 32) - 2;
}
