#include "IntervalDeadTime.h"

#include <cmath>

void IntervalDeadTime::add(double intervalSeconds)
{
    if (!(intervalSeconds > 0.0))
        return;
    ++m_intervals;
    if (intervalSeconds > cutSeconds) {
        ++m_above;
        m_excess += intervalSeconds - cutSeconds;
    }
}

std::optional<IntervalDeadTime::Estimate> IntervalDeadTime::estimate() const
{
    // Every interval above the cut, or none: the rate or the share cannot be told.
    if (m_intervals < leastIntervals || m_above == 0 || m_above == m_intervals || !(m_excess > 0.0))
        return std::nullopt;
    const double n = double(m_intervals);
    const double m = double(m_above);
    const double rate = m / m_excess;
    const double share = m / n;
    const double logShare = std::log(share);
    Estimate estimate;
    estimate.countsPerSecond = rate;
    estimate.intervals = m_intervals;
    estimate.deadTimeSeconds = cutSeconds + logShare / rate;
    estimate.uncertaintySeconds =
        std::sqrt((1.0 - share) / (n * share * rate * rate) + logShare * logShare / (rate * rate * m));
    return estimate;
}

void IntervalDeadTime::reset()
{
    m_intervals = 0;
    m_above = 0;
    m_excess = 0.0;
}
