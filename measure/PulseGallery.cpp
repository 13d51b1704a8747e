#include "PulseGallery.h"

#include <algorithm>
#include <cmath>

void PulseGallery::addSecond(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand)
{
    m_noise = SignalAnalysis::noiseBand(samples);
    m_lowerLevel = int(threshold) - deadBand;
    m_upperLevel = int(threshold) + deadBand;

    for (std::size_t i = 1; i < samples.size(); ++i) {
        if (!(samples[i] <= m_lowerLevel && samples[i - 1] > m_lowerLevel))
            continue;
        Pulse pulse;
        int lowest = samples[i];
        for (int k = 0; k < traceLength; ++k) {
            const std::ptrdiff_t at = std::ptrdiff_t(i) - samplesBefore + k;
            const bool inside = at >= 0 && at < std::ptrdiff_t(samples.size());
            pulse.trace[std::size_t(k)] = inside ? samples[std::size_t(at)] : std::int16_t(-1);
            if (inside && k >= samplesBefore)
                lowest = std::min<int>(lowest, samples[std::size_t(at)]);
        }
        pulse.depth = std::max(0, m_noise.baseline - lowest);
        m_pulses.push_back(pulse);
        if (m_pulses.size() > capacity)
            m_pulses.pop_front();
        ++m_depths[std::min<std::size_t>(std::size_t(pulse.depth / depthBinLevels), depthBins - 1)];

        const std::int64_t crossing = m_samplesFed + std::int64_t(i);
        if (m_lastCrossing)
            ++m_intervals[intervalBin(double(crossing - *m_lastCrossing) / SoundFormat::samplesPerSecond)];
        m_lastCrossing = crossing;
        ++m_pulsesSeen;
    }
    m_samplesFed += std::int64_t(samples.size());
}

void PulseGallery::clear()
{
    m_pulses.clear();
    m_depths.fill(0);
    m_intervals.fill(0);
    m_pulsesSeen = 0;
    m_samplesFed = 0;
    m_lastCrossing.reset();
}

std::size_t PulseGallery::intervalBin(double seconds)
{
    if (!(seconds > shortestIntervalSeconds))
        return 0;
    // The small nudge puts an interval on a bin's edge (1 ms, 10 ms …) into the bin it starts.
    const double bin = std::floor(std::log10(seconds / shortestIntervalSeconds) * intervalBinsPerDecade + 1e-9);
    return std::min<std::size_t>(std::size_t(bin), intervalBins - 1);
}

double PulseGallery::intervalBinStart(std::size_t bin)
{
    return shortestIntervalSeconds * std::pow(10.0, double(bin) / intervalBinsPerDecade);
}
