#include "CountedPulseTimes.h"

#include "MeasurementSession.h"
#include "PulseDetector.h"

CountedPulseTimes::CountedPulseTimes(MeasurementSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_armedBefore(session.meter().state().armed)
{
    // A second's reading comes just before its samples, with the step the detector used.
    connect(&session, &MeasurementSession::readingReady, this,
            [this](const Reading &reading) { m_sampleStep = reading.report.sampleStep; });
    connect(&session, &MeasurementSession::secondSamples, this,
            [this](std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand) {
                // The detector's arm flag carries across seconds: the meter holds it as this
                // second left it, and `armed` goes back to how the second found it. It changes
                // only in counted seconds, so the previous counted second's end is this one's start.
                const bool armedAfter = m_session.meter().state().armed;
                bool armed = m_armedBefore;
                m_positions.clear();
                PulseDetector::countPositions(samples, threshold, deadBand, m_sampleStep, armed, m_positions);
                m_armedBefore = armedAfter;
                emit secondCounted(m_positions);
            });
}
