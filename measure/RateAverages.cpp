#include "RateAverages.h"

#include "PoissonInterval.h"

RateAverages::Average RateAverages::average(std::int64_t counts, std::int64_t seconds)
{
    Average result;
    result.counts = counts;
    result.countedSeconds = seconds;
    if (seconds > 0) {
        result.countsPerSecond = static_cast<double>(counts) / static_cast<double>(seconds);
        const PoissonInterval::Bounds bounds = PoissonInterval::of(counts);
        result.lower95CountsPerSecond = bounds.lower / static_cast<double>(seconds);
        result.upper95CountsPerSecond = bounds.upper / static_cast<double>(seconds);
    }
    return result;
}

void RateAverages::reset()
{
    m_lastHour.clear();
    m_secondsInWindow.fill(0);
    m_countsInWindow.fill(0);
    m_countsSinceStart = 0;
    m_secondsSinceStart = 0;
}

RateAverages::Averages RateAverages::add(std::int64_t endMilliseconds, std::int32_t pulses, bool counted)
{
    if (counted) {
        m_lastHour.push_back({endMilliseconds, pulses});
        m_countsSinceStart += pulses;
        ++m_secondsSinceStart;
        for (std::size_t w = 0; w < windowSeconds.size(); ++w) {
            ++m_secondsInWindow[w];
            m_countsInWindow[w] += pulses;
        }
    }

    Averages result;
    for (std::size_t w = 0; w < windowSeconds.size(); ++w) {
        // A second belongs to a window of W seconds when it ended less than W seconds ago. The
        // clock never goes back, so a window holds the newest seconds and loses its oldest.
        const std::int64_t span = windowSeconds[w] * 1000;
        while (m_secondsInWindow[w] > 0) {
            const Second &oldest = m_lastHour[m_lastHour.size() - std::size_t(m_secondsInWindow[w])];
            if (endMilliseconds - oldest.endMilliseconds < span)
                break;
            m_countsInWindow[w] -= oldest.pulses;
            --m_secondsInWindow[w];
        }
        result.windows[w] = average(m_countsInWindow[w], m_secondsInWindow[w]);
    }
    // The longest window holds every second still wanted.
    while (m_lastHour.size() > std::size_t(m_secondsInWindow.back()))
        m_lastHour.pop_front();
    result.sinceStart = average(m_countsSinceStart, m_secondsSinceStart);
    return result;
}
