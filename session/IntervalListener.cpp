#include "IntervalListener.h"

#include "SoundFormat.h"
#include "MeasurementSession.h"
#include "PulseDetector.h"
#include "Reading.h"

IntervalListener::IntervalListener(QObject *parent)
    : QObject(parent)
{
}

void IntervalListener::follow(const MeasurementSession *session)
{
    m_session = session;
    // The reading comes first and says whether its samples, which follow, are a whole second.
    connect(session, &MeasurementSession::readingReady, this, &IntervalListener::takeReading);
    connect(session, &MeasurementSession::secondSamples, this, &IntervalListener::takeSamples);
    connect(session, &MeasurementSession::measurementStarted, this, [this] { m_samplesSinceLast.reset(); });
}

void IntervalListener::takeReading(const Reading &reading)
{
    m_sampleStep = reading.report.sampleStep;
    m_secondPulses = reading.report.bufferPulses;
    m_whole = reading.report.counted && reading.samplesLost == 0;
    if (!m_whole)
        m_samplesSinceLast.reset();
}

void IntervalListener::takeSamples(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand)
{
    if (threshold != m_threshold || deadBand != m_deadBand) {
        m_threshold = threshold;
        m_deadBand = deadBand;
        m_estimate.reset();
        m_samplesSinceLast.reset();
    }
    if (!m_whole)
        return;
    m_positions.clear();
    // The detector finds a pulse where the meter counted one, no more: a second it counted none
    // in (most seconds, at a background's rate) is not looked through again, and leaves the
    // detector armed or not as it left the meter's.
    if (m_secondPulses > 0)
        PulseDetector::countPositions(samples, threshold, deadBand, m_sampleStep, m_armed, m_positions);
    else
        m_armed = m_session->meter().state().armed;
    for (const std::int32_t position : m_positions) {
        if (m_samplesSinceLast)
            m_estimate.add(double(*m_samplesSinceLast + position) / double(SoundFormat::samplesPerSecond));
        m_samplesSinceLast = -std::int64_t(position);
    }
    if (m_samplesSinceLast)
        *m_samplesSinceLast += std::int64_t(samples.size());
}
