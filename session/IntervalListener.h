#pragma once

#include "IntervalDeadTime.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <vector>

class CountedPulseTimes;
class MeasurementSession;
struct Reading;

// Listens to every counted second of a session for where the detector counted, and keeps
// the intervals between those counts for the dead time they show (IntervalDeadTime), beside
// the one a preset or the user gives. A gap in the sound, a short second or a change of the
// detector's settings breaks the chain of intervals: only intervals heard whole are kept, and
// new settings (another dead time of the detector) start the estimate afresh.
class IntervalListener : public QObject
{
    Q_OBJECT

public:
    explicit IntervalListener(QObject *parent = nullptr);

    // Takes every second of `session` from now on, with where the meter counted in it from
    // `times`, which follows the same session.
    void follow(const MeasurementSession *session, const CountedPulseTimes *times);
    std::optional<IntervalDeadTime::Estimate> estimate() const { return m_estimate.estimate(); }
    std::int64_t intervals() const { return m_estimate.intervals(); }

private:
    void takeReading(const Reading &reading);
    void takeSecond(const std::vector<std::int32_t> &positions, qsizetype samples, std::int16_t threshold,
                    std::int16_t deadBand);

    IntervalDeadTime m_estimate;
    // Whether the last reading's second can carry an interval on.
    bool m_whole = false;
    std::int16_t m_threshold = 0;
    std::int16_t m_deadBand = 0;
    // The last count, in samples before the start of the coming second; none after a break.
    std::optional<std::int64_t> m_samplesSinceLast;
};
