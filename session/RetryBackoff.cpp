#include "RetryBackoff.h"

#include <algorithm>

RetryBackoff::RetryBackoff(int firstSeconds, int ceilingSeconds, QObject *parent)
    : QObject(parent)
    , m_firstSeconds(std::max(firstSeconds, 1))
    , m_ceilingSeconds(std::max(ceilingSeconds, m_firstSeconds))
    , m_nextSeconds(m_firstSeconds)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RetryBackoff::attempt);
}

bool RetryBackoff::failed(const QString &reason)
{
    const bool newReason = !m_failing || reason != m_saidReason;
    m_failing = true;
    m_saidReason = reason;
    m_waitSeconds = m_nextSeconds;
    m_nextSeconds = std::min(m_nextSeconds * 2, m_ceilingSeconds);
    m_timer.start(m_waitSeconds * 1000);
    return newReason;
}

bool RetryBackoff::succeeded()
{
    const bool wasFailing = m_failing;
    m_failing = false;
    m_saidReason.clear();
    m_nextSeconds = m_firstSeconds;
    m_timer.stop();
    return wasFailing;
}

void RetryBackoff::stop()
{
    m_timer.stop();
}
