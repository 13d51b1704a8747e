#pragma once

#include <cstdint>
#include <optional>

// Finds sound that never arrived from a live input: compares the samples received with a
// clock that keeps running while the process is held up and while the machine is suspended.
//
// A card's clock differs from its nominal rate by up to about 0.1 %, so over a day the count
// of samples drifts by a minute and more from what the clock says; only a sudden deficit is
// loss. The deficit (samples the clock says are due, less those received and those already
// reported lost) sits on a floor that is allowed to follow drift of up to driftTolerance of
// the sound received; whatever lies more than lossThreshold above that floor, and stays
// there while sound flows again for settleNanoseconds, is reported lost, once.
class SoundLossDetector
{
public:
    // A slower clock than nominal, up to this fraction, is drift and never loss: five times
    // what a real card is off by.
    static constexpr double driftTolerance = 0.005;
    // Deficits up to this long are the sound still on its way (the server hands it over in
    // pieces of a tenth of a second), not loss.
    static constexpr std::int64_t lossThresholdMilliseconds = 250;
    // A deficit is only loss once sound has flowed again this long without making it up.
    static constexpr std::int64_t settleNanoseconds = 2'000'000'000;

    explicit SoundLossDetector(std::int64_t samplesPerSecond);

    // Forgets everything: a new measurement.
    void reset();
    // `samples` arrived at `nowNanoseconds` (on the clock check() is given).
    void received(std::int64_t nowNanoseconds, std::int64_t samples);
    // To be called about once a second: the samples newly found lost, or 0.
    std::int64_t check(std::int64_t nowNanoseconds);
    // Samples the clock says are due and that have neither arrived nor been reported lost:
    // sound still on its way, or sound that will be found lost (0 before the first sound).
    std::int64_t outstanding(std::int64_t nowNanoseconds) const;

private:
    std::int64_t deficit(std::int64_t nowNanoseconds) const;

    std::int64_t m_samplesPerSecond;
    std::int64_t m_thresholdSamples;
    std::optional<std::int64_t> m_firstSoundAt; // nanoseconds
    std::int64_t m_received = 0;                // since the first sound, that one included
    std::int64_t m_reportedLost = 0;
    std::int64_t m_floor = 0;
    std::int64_t m_receivedAtFloor = 0;
    bool m_floorSet = false;
    // A deficit above the floor waiting to settle.
    bool m_pending = false;
    std::int64_t m_pendingSince = 0;
    std::int64_t m_receivedAtPending = 0;
    std::int64_t m_smallestExcess = 0;
};
