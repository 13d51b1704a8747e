#include "PulseGallery.h"

#include "PulseDetector.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

std::size_t sideOf(PulseCensus::Direction direction)
{
    return direction == PulseCensus::Direction::Down ? 0 : 1;
}

} // namespace

void PulseGallery::addSecond(std::span<const std::uint8_t> samples, const Detector &detector)
{
    m_lowerLevel = int(detector.threshold) - detector.deadBand;
    m_upperLevel = int(detector.threshold) + detector.deadBand;
    const std::int64_t secondStart = m_census.samplesSeen();

    m_positions.clear();
    PulseDetector::countPositions(samples, detector.threshold, detector.deadBand, detector.sampleStep, m_armed,
                                  m_positions);
    for (const std::int32_t position : m_positions)
        m_counts.push_back(secondStart + position);

    // The traces need the second before this one too: a pulse near its end is told only now.
    if (m_recent.size() > std::size_t(SoundFormat::samplesPerSecond)) {
        const std::size_t dropped = m_recent.size() - std::size_t(SoundFormat::samplesPerSecond);
        m_recent.erase(m_recent.begin(), m_recent.begin() + std::ptrdiff_t(dropped));
        m_recentStart += std::int64_t(dropped);
    }
    m_recent.insert(m_recent.end(), samples.begin(), samples.end());

    m_census.addSecond(samples);
    const std::int64_t heard = m_census.samplesSeen();
    for (const PulseCensus::Direction direction : {PulseCensus::Direction::Down, PulseCensus::Direction::Up}) {
        const std::size_t side = sideOf(direction);
        // The new ones are at the end: look back only as far as they go.
        const std::vector<PulseCensus::Excursion> &found = m_census.excursions(direction);
        auto first = found.end();
        while (first != found.begin() && std::prev(first)->start > m_lastStart[side])
            --first;
        for (auto excursion = first; excursion != found.end(); ++excursion)
            m_pending[side].push_back(*excursion);
        if (!found.empty())
            m_lastStart[side] = std::max(m_lastStart[side], found.back().start);
    }

    // The excursions whose stretch has been heard in full are judged now, oldest first.
    const PulseCensus::Pulses judged = m_census.pulses();
    m_direction = judged.direction;
    for (const PulseCensus::Direction direction : {PulseCensus::Direction::Down, PulseCensus::Direction::Up}) {
        std::deque<PulseCensus::Excursion> &pending = m_pending[sideOf(direction)];
        const bool pulses = direction == judged.direction;
        while (!pending.empty() && pending.front().start + samplesAfter < heard) {
            const PulseCensus::Excursion excursion = pending.front();
            pending.pop_front();
            if (!pulses || excursion.depth < judged.leastDepth)
                continue;
            // The next pulse takes the counts from its own start on.
            std::optional<std::int64_t> nextStart;
            for (const PulseCensus::Excursion &next : pending) {
                if (next.depth >= judged.leastDepth) {
                    nextStart = next.start;
                    break;
                }
            }
            keep(excursion, nextStart);
        }
    }
    // Every pulse that a count before this second could belong to has been judged: the counts
    // left there were not of a pulse.
    while (!m_counts.empty() && m_counts.front() < secondStart) {
        m_counts.pop_front();
        ++m_countsElsewhere;
    }
    m_census.forgetExcursionsBefore(heard - judgedSamples);
}

void PulseGallery::keep(const PulseCensus::Excursion &excursion, std::optional<std::int64_t> nextStart)
{
    Pulse pulse;
    pulse.depth = excursion.depth;
    pulse.baseline = excursion.baseline;
    for (int k = 0; k < traceLength; ++k) {
        const std::int64_t at = excursion.start - samplesBefore + k - m_recentStart;
        const bool atHand = at >= 0 && at < std::int64_t(m_recent.size());
        pulse.trace[std::size_t(k)] = atHand ? m_recent[std::size_t(at)] : std::int16_t(-1);
    }
    std::int64_t last = excursion.start + samplesAfter;
    if (nextStart)
        last = std::min(last, *nextStart - countLead - 1);
    // Counts before this pulse's stretch that no earlier pulse took were not of a pulse.
    while (!m_counts.empty() && m_counts.front() < excursion.start - countLead) {
        m_counts.pop_front();
        ++m_countsElsewhere;
    }
    while (!m_counts.empty() && m_counts.front() <= last) {
        m_counts.pop_front();
        ++pulse.counts;
    }

    ++m_pulsesSeen;
    if (pulse.counted())
        ++m_pulsesCounted;
    if (pulse.counts > 1)
        ++m_pulsesCountedTwice;
    ++m_depths[std::min<std::size_t>(std::size_t(pulse.depth / depthBinLevels), depthBins - 1)];
    if (m_lastPulseStart && excursion.start > *m_lastPulseStart)
        ++m_intervals[intervalBin(double(excursion.start - *m_lastPulseStart) / SoundFormat::samplesPerSecond)];
    m_lastPulseStart = excursion.start;
    m_pulses.push_back(pulse);
    if (m_pulses.size() > capacity)
        m_pulses.pop_front();
}

void PulseGallery::clear()
{
    *this = PulseGallery();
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
