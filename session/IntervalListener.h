#pragma once

#include "IntervalDeadTime.h"

#include <QObject>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

    // Takes every second of `session` from now on.
    void follow(const MeasurementSession *session);
    std::optional<IntervalDeadTime::Estimate> estimate() const { return m_estimate.estimate(); }
    std::int64_t intervals() const { return m_estimate.intervals(); }

private:
    void takeReading(const Reading &reading);
    void takeSamples(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand);

    IntervalDeadTime m_estimate;
    const MeasurementSession *m_session = nullptr;
    // The last reading's step and count, and whether its second can carry an interval on.
    std::int16_t m_sampleStep = 1;
    std::int32_t m_secondPulses = 0;
    bool m_whole = false;
    std::int16_t m_threshold = 0;
    std::int16_t m_deadBand = 0;
    bool m_armed = false;
    // The last count, in samples before the start of the coming second; none after a break.
    std::optional<std::int64_t> m_samplesSinceLast;
    std::vector<std::int32_t> m_positions;
};
