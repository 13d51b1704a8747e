#include "SoundLossDetector.h"

#include <algorithm>

namespace {
constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
}

SoundLossDetector::SoundLossDetector(std::int64_t samplesPerSecond)
    : m_samplesPerSecond(samplesPerSecond)
    , m_thresholdSamples(samplesPerSecond * lossThresholdMilliseconds / 1000)
{
}

void SoundLossDetector::reset()
{
    *this = SoundLossDetector(m_samplesPerSecond);
}

void SoundLossDetector::received(std::int64_t nowNanoseconds, std::int64_t samples)
{
    if (!m_firstSoundAt)
        m_firstSoundAt = nowNanoseconds;
    m_received += samples;
}

std::int64_t SoundLossDetector::deficit(std::int64_t nowNanoseconds) const
{
    // Whole seconds and the rest apart, so a run of years cannot overflow.
    const std::int64_t elapsed = nowNanoseconds - *m_firstSoundAt;
    const std::int64_t due = elapsed / nanosecondsPerSecond * m_samplesPerSecond
        + elapsed % nanosecondsPerSecond * m_samplesPerSecond / nanosecondsPerSecond;
    return due - m_received - m_reportedLost;
}

std::int64_t SoundLossDetector::outstanding(std::int64_t nowNanoseconds) const
{
    return m_firstSoundAt ? std::max<std::int64_t>(deficit(nowNanoseconds), 0) : 0;
}

std::int64_t SoundLossDetector::check(std::int64_t nowNanoseconds)
{
    if (!m_firstSoundAt)
        return 0;
    const std::int64_t now = deficit(nowNanoseconds);
    if (!m_floorSet) {
        m_floorSet = true;
        m_floor = now;
        m_receivedAtFloor = m_received;
    } else if (!m_pending) {
        // The floor follows the deficit down at once, and up only as fast as drift can take it.
        const auto allowance = static_cast<std::int64_t>(driftTolerance * double(m_received - m_receivedAtFloor));
        m_floor = std::min(now, m_floor + allowance);
        m_receivedAtFloor = m_received;
    }

    const std::int64_t excess = now - m_floor;
    if (excess <= m_thresholdSamples) {
        m_pending = false;
        return 0;
    }
    // While no sound flows (the input gone, the process held up) the gap may still grow: the
    // wait for it to settle starts again.
    const std::int64_t flowed = m_received - m_receivedAtPending;
    const std::int64_t waited = nowNanoseconds - m_pendingSince;
    const bool flowing = flowed * 2 * nanosecondsPerSecond >= waited * m_samplesPerSecond;
    if (!m_pending || !flowing) {
        m_pending = true;
        m_pendingSince = nowNanoseconds;
        m_receivedAtPending = m_received;
        m_smallestExcess = excess;
        return 0;
    }
    m_smallestExcess = std::min(m_smallestExcess, excess);
    if (waited < settleNanoseconds)
        return 0;
    m_pending = false;
    m_reportedLost += m_smallestExcess;
    return m_smallestExcess;
}
