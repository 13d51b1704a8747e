/*
 * Measures the time between successive counts and feeds it to the dead time estimate. Each reading
 * settles whether its second is whole, then that second's positions extend the chain or leave it
 * broken. The distance since the last count carries over the seconds' boundaries.
 */
#include "IntervalListener.h"

#include "CountedPulseTimes.h"
#include "MeasurementSession.h"
#include "Reading.h"
#include "SoundFormat.h"

IntervalListener::IntervalListener(QObject *parent)
    : QObject(parent)
{
}

void IntervalListener::follow(const MeasurementSession *session, const CountedPulseTimes *times)
{
    // The reading comes first and says whether the second, which follows, is a whole one.
    connect(session, &MeasurementSession::readingReady, this, &IntervalListener::takeReading);
    connect(times, &CountedPulseTimes::secondCounted, this, &IntervalListener::takeSecond);
    // A new Start breaks the chain but keeps the intervals already gathered.
    connect(session, &MeasurementSession::measurementStarted, this, [this] { m_samplesSinceLast.reset(); });
}

void IntervalListener::takeReading(const Reading &reading)
{
    m_whole = reading.report.counted && reading.samplesLost == 0;
    if (!m_whole)
        m_samplesSinceLast.reset();
}

void IntervalListener::takeSecond(const std::vector<std::int32_t> &positions, qsizetype samples,
                                  std::int16_t threshold, std::int16_t deadBand)
{
    if (threshold != m_threshold || deadBand != m_deadBand) {
        m_threshold = threshold;
        m_deadBand = deadBand;
        m_estimate.reset();
        m_samplesSinceLast.reset();
    }
    if (!m_whole)
        return;
    // Counts at 1,000 and 21,000 give 20,000 samples. The carry is then -21,000, the end of a
    // 22,050-sample second makes it 1,050, and a count at 500 in the next gives 1,550.
    for (const std::int32_t position : positions) {
        if (m_samplesSinceLast)
            m_estimate.add(double(*m_samplesSinceLast + position) / double(SoundFormat::samplesPerSecond));
        m_samplesSinceLast = -std::int64_t(position);
    }
    if (m_samplesSinceLast)
        *m_samplesSinceLast += std::int64_t(samples);
}
