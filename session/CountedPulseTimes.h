#pragma once

#include <QObject>

#include <cstdint>
#include <vector>

class MeasurementSession;

// Where the meter counted in each second it counted: the sample index of every count, from
// the second's start, found by the detector's own rule on the samples it saw. What the click
// plays and the dead time's intervals are measured on; the positions of a second are as many
// as the pulses its reading counted.
class CountedPulseTimes : public QObject
{
    Q_OBJECT

public:
    // Follows `session`, which must outlive this object, from its next counted second on.
    explicit CountedPulseTimes(const MeasurementSession &session, QObject *parent = nullptr);

signals:
    // One counted second, with the sample index (0 … 22,049) of each count in it, in order; the
    // second's length in samples and the detector's threshold and dead band it was counted with.
    void secondCounted(const std::vector<std::int32_t> &positions, qsizetype samples, std::int16_t threshold,
                       std::int16_t deadBand);

private:
    const MeasurementSession &m_session;
    // The detector's sampling step and the pulses counted, for the second about to arrive, from
    // its reading.
    std::int16_t m_sampleStep = 1;
    std::int32_t m_pulses = 0;
    // The detector's arm flag as the next counted second finds it.
    bool m_armedBefore = false;
    std::vector<std::int32_t> m_positions;
};
