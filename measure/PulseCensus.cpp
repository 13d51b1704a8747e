#include "PulseCensus.h"

#include <algorithm>
#include <cmath>

namespace {

// The smallest value with more than `fraction` of the counts at or below it.
template <std::size_t N>
int quantileOf(const std::array<std::int64_t, N> &histogram, double fraction)
{
    std::int64_t total = 0;
    for (const std::int64_t count : histogram)
        total += count;
    if (total == 0)
        return -1;
    const double wanted = fraction * double(total);
    std::int64_t seen = 0;
    for (std::size_t value = 0; value < N; ++value) {
        seen += histogram[value];
        if (double(seen) > wanted)
            return int(value);
    }
    return int(N) - 1;
}

} // namespace

void PulseCensus::clear()
{
    *this = PulseCensus();
}

void PulseCensus::addSecond(std::span<const std::uint8_t> samples)
{
    constexpr int middle = halfWindow; // the median is the sample with this many below it
    for (const std::uint8_t sample : samples) {
        const int slot = int(m_fed % windowSamples);
        if (m_filled == windowSamples) {
            const int leaving = m_window[std::size_t(slot)];
            --m_windowLevels[std::size_t(leaving)];
            if (leaving < m_median)
                --m_below;
        } else {
            ++m_filled;
        }
        m_window[std::size_t(slot)] = sample;
        ++m_windowLevels[sample];
        if (sample < m_median)
            ++m_below;
        ++m_fed;
        if (m_filled < windowSamples)
            continue;
        // Bring the median back to the sample with `middle` below it.
        while (m_below > middle) {
            --m_median;
            m_below -= m_windowLevels[std::size_t(m_median)];
        }
        while (m_below + m_windowLevels[std::size_t(m_median)] <= middle) {
            m_below += m_windowLevels[std::size_t(m_median)];
            ++m_median;
        }

        // The window is full: its middle sample is the one `halfWindow` samples ago.
        const std::int64_t index = m_fed - 1 - halfWindow;
        const std::uint8_t centre = m_window[std::size_t(index % windowSamples)];
        const auto baseline = std::uint8_t(m_median);
        const int residual = int(centre) - m_median;
        ++m_absoluteResiduals[std::size_t(std::abs(residual))];
        ++m_baselines[baseline];
        track(m_downTracker, m_down, -residual, index, centre, baseline);
        track(m_upTracker, m_up, residual, index, centre, baseline);
    }
}

void PulseCensus::track(Tracker &tracker, std::vector<Excursion> &found, int past, std::int64_t index,
                        std::uint8_t sample, std::uint8_t baseline)
{
    if (!tracker.inside) {
        if (past < startDepth)
            return;
        tracker.inside = true;
        tracker.current = Excursion{index, std::int16_t(past), 0, sample, baseline};
    }
    Excursion &current = tracker.current;
    if (past >= startDepth && current.width < 32767)
        ++current.width;
    if (past > current.depth) {
        current.depth = std::int16_t(past);
        current.extreme = sample;
        current.baseline = baseline;
    }
    if (past <= endDepth) {
        tracker.inside = false;
        if (current.depth >= recordedDepth)
            found.push_back(current);
    }
}

PulseCensus::Noise PulseCensus::noise() const
{
    Noise noise;
    const int mad = quantileOf(m_absoluteResiduals, 0.5);
    if (mad < 0)
        return noise;
    // The median absolute residual of integer samples is itself an integer; where most
    // residuals are 0 it says 0, so half a level stands in for the rounding.
    noise.spread = 1.4826 * std::max(0.5, double(mad));
    noise.halfWidth = std::max(2, int(std::ceil(6.0 * noise.spread)));
    noise.baseline = quantileOf(m_baselines, 0.5);
    noise.baselineLow = quantileOf(m_baselines, 0.001);
    noise.baselineHigh = quantileOf(m_baselines, 0.999);
    return noise;
}

void PulseCensus::forgetExcursionsBefore(std::int64_t start)
{
    for (std::vector<Excursion> *found : {&m_down, &m_up}) {
        const auto first = std::find_if(found->begin(), found->end(),
                                        [start](const Excursion &excursion) { return excursion.start >= start; });
        found->erase(found->begin(), first);
    }
}

PulseCensus::Pulses PulseCensus::pulses() const
{
    const Noise noise = this->noise();
    const int beyondNoise = noise.halfWidth + 3;
    struct Side
    {
        std::size_t count = 0;
        double score = 0.0;
        int depth = 0;
        int typical = 0;
        int narrow = 0;
    };
    const auto side = [&](Direction which) {
        Side result;
        std::vector<int> depths;
        for (const Excursion &excursion : excursions(which)) {
            if (excursion.depth >= beyondNoise)
                depths.push_back(excursion.depth);
        }
        if (depths.empty())
            return result;
        std::sort(depths.begin(), depths.end());
        const int deep = depths[(3 * (depths.size() - 1)) / 4];
        result.depth = std::max(beyondNoise, (deep + 2) / 3);
        std::vector<int> counted;
        std::vector<int> widths;
        for (const Excursion &excursion : excursions(which)) {
            if (excursion.depth < result.depth)
                continue;
            ++result.count;
            counted.push_back(excursion.depth);
            widths.push_back(excursion.width);
            result.score += double(excursion.depth) * excursion.depth / std::max<int>(1, excursion.width);
        }
        std::sort(counted.begin(), counted.end());
        std::sort(widths.begin(), widths.end());
        result.typical = counted.empty() ? 0 : counted[counted.size() / 2];
        result.narrow = widths.empty() ? 0 : widths[(widths.size() - 1) / 10];
        return result;
    };
    const Side down = side(Direction::Down);
    const Side up = side(Direction::Up);
    const bool goUp = up.score > down.score;
    const Side &found = goUp ? up : down;
    Pulses pulses;
    pulses.direction = goUp ? Direction::Up : Direction::Down;
    pulses.count = found.count;
    pulses.opposite = (goUp ? down : up).count;
    pulses.leastDepth = found.depth;
    pulses.typicalDepth = found.typical;
    pulses.narrowWidth = found.narrow;
    return pulses;
}
