#pragma once

#include "CaptureComponent.h"
#include "Meter.h"
#include "RateAverages.h"
#include "Reading.h"
#include "ScratchFile.h"
#include "WallClock.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>

// Drives one capture component for one meter: Start, Stop, the component's two events and the
// closing, plus the scratch file's life. It hands out one Reading per handled second; the
// window, the console mode, the record and the publishers all take that one stream. The order
// of calls to the component lives here and only here.
class MeasurementSession : public QObject
{
    Q_OBJECT

public:
    // What the settings fields and the test box hold when a buffer arrives.
    struct Inputs
    {
        Meter::FieldTexts fields;
        bool testRequested = false;
        // Positive-going pulses: every sample becomes 255 − sample before anything looks at
        // the sound (the detector, the plot and every consumer of a reading).
        bool invertInput = false;
        // The tube's dead time in seconds, for the dead-time corrected rate; absent when not known.
        std::optional<double> deadTimeSeconds;
    };
    using InputReader = std::function<Inputs()>;

    // Opens the scratch file at once, in the working directory.
    MeasurementSession(CaptureComponent *capture, NumberText numbers, InputReader readInputs,
                       QObject *parent = nullptr);
    ~MeasurementSession() override;

    const Meter &meter() const { return m_meter; }
    const ScratchFile &scratchFile() const { return m_scratchFile; }
    CaptureComponent *capture() const { return m_capture; }
    // What the settings fields and the test box hold now (the record keeps them at Start).
    Inputs currentInputs() const { return m_readInputs(); }
    // Whether the input hands its sound over as fast as it is taken, ahead of any clock (a
    // fast replay or simulation).
    bool runsAheadOfClock() const;
    // The clock the seconds are dated by; replaceable for tests.
    void setWallClock(WallClock clock) { m_wallClock = std::move(clock); }
    // The wall clock at the last Start, read once, so that whoever dates the run (the record)
    // and the seconds dated from it agree to the millisecond.
    std::int64_t startedUtcMilliseconds() const { return m_startedUtcMilliseconds; }
    // The background each reading's net rates are judged against, from the next reading on;
    // nothing for none.
    void setBackground(std::optional<NetRate::Counting> background) { m_background = background; }
    const std::optional<NetRate::Counting> &background() const { return m_background; }

    // Start: resets the counters; with an exactly empty sensitivity returns false and calls
    // nothing on the component; otherwise opens it, queues every buffer and starts capture.
    bool start(const QString &sensitivityText);
    // Stop: asks the component to stop; the following StateChanged ends the measurement.
    void stop();
    // Closing: stops and closes the component and removes the scratch file. Idempotent.
    void shutDown();

signals:
    // Start has reset the elapsed seconds and the total count; both fields show `text`.
    void countersReset(const QString &text);
    // A measurement has started on the component (emitted before its first reading).
    void measurementStarted();
    // One handled second.
    void readingReady(const Reading &reading);
    // The test step: the second just handled, with the levels the detector used, is to be
    // plotted; the capture is being stopped. `samples` is valid during the call only, and were
    // inverted (255 − sample) before the detector saw them when `inverted` is set.
    void testPlotRequested(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand,
                           bool inverted);
    // Every counted second's samples as the detector saw them (inverted already when asked),
    // with the levels it used, right after its reading; for the pulse view and the suggested
    // settings. `samples` is valid during the call only; nothing is copied for it.
    void secondSamples(std::span<const std::uint8_t> samples, std::int16_t threshold, std::int16_t deadBand);
    // The component reported capturing (true) or its end (false, device already closed).
    void capturingChanged(bool capturing);
    // A component call or the device failed; the measurement ends with the last values kept.
    void failed(const QString &message);
    // Sound was lost (count in samples at 22,050 per second); the next reading carries it too.
    void soundDropped(qint64 sampleCount);
    // The live input was lost and is being tried again; the measurement goes on, with a gap.
    // Raised once for each new reason.
    void inputInterrupted(const QString &message);
    // Sound flows again after inputInterrupted; the gap arrives as soundDropped.
    void inputResumed();

private:
    void onBufferDone(std::int16_t index, std::int32_t byteCount, std::int16_t noRequeue);
    void onStateChanged();
    void onSamplesDropped(qint64 sampleCount);
    // When the second just handed over ended, on the wall clock; `soundMilliseconds` is where
    // it ends on the sound's own clock.
    std::int64_t endOfSecondUtcMilliseconds(std::int64_t soundMilliseconds);

    CaptureComponent *m_capture;
    InputReader m_readInputs;
    WallClock m_wallClock;
    Meter m_meter;
    RateAverages m_averages;
    std::optional<NetRate::Counting> m_background;
    SharpExcursions m_sharp;
    ScratchFile m_scratchFile;
    std::int64_t m_soundMilliseconds = 0;
    // The wall clock at Start, which a fast replay's seconds are dated from.
    std::int64_t m_startedUtcMilliseconds = 0;
    // The previous reading's endedUtcMilliseconds in this measurement; none before the first.
    std::int64_t m_lastEndedUtcMilliseconds = std::numeric_limits<std::int64_t>::min();
    std::int64_t m_samplesLostSinceReading = 0;
    bool m_shutDown = false;
};
