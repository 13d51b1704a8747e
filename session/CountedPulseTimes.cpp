#include "CountedPulseTimes.h"

#include "MeasurementSession.h"
#include "PulseDetector.h"

CountedPulseTimes::CountedPulseTimes(const MeasurementSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_armedBefore(session.meter().state().armed)
{
    // A second's reading comes just before its samples, with the step the detector used.
    connect(&session, &MeasurementSession::readingReady, this, [this](const Reading &reading) {
        m_sampleStep = reading.report.sampleStep;
        m_pulses = reading.report.bufferPulses;
    });
    connect(&session, &MeasurementSession::secondSamples, this,
            [this](std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand) {
                // The detector's arm flag carries across seconds: the meter holds it as this
                // second left it, and `armed` goes back to how the second found it. It changes
                // only in counted seconds, so the previous counted second's end is this one's start.
                const bool armedAfter = m_session.meter().state().armed;
                bool armed = m_armedBefore;
                m_positions.clear();
                // The detector finds a pulse where the meter counted one, no more: a second it
                // counted none in (most seconds, at a background's rate) is not looked through.
                if (m_pulses > 0)
                    PulseDetector::countPositions(samples, threshold, deadBand, m_sampleStep, armed, m_positions);
                m_armedBefore = armedAfter;
                emit secondCounted(m_positions, qsizetype(samples.size()), threshold, deadBand);
            });
}
