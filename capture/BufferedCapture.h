#pragma once

#include "CaptureComponent.h"

#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

// The ring of four one-second buffers shared by every input: fills the queued buffers in
// queue order from pushed samples or from a paced generator, and reports drops.
//
// A source either pushes what it receives through deliver() (Pacing::Pushed), or is asked
// for samples through produce() on a clock (Pacing::RealTime, one second of samples per
// second of wall time) or as fast as buffers are queued (Pacing::Fast, buffers for a few
// milliseconds per event-loop pass, so signals and timers keep being served during a long
// replay).
//
// BufferDone is emitted synchronously while the buffer's bytes are valid; every loop that
// emits it re-checks the state afterwards, so a handler may call StopCapture, CloseDevice,
// QueueBuffer, ReadBuffer or samplesWaiting. StateChanged is always posted. Deleting the
// component from inside one of its own handlers is not supported (use deleteLater).
class BufferedCapture : public CaptureComponent
{
    Q_OBJECT

public:
    // One second of unsigned 8-bit mono samples (0–255) per buffer.
    static constexpr std::int32_t BufferBytes = SamplesPerSecond;
    static constexpr std::int16_t RingBuffers = 4;
    // Milliseconds on a monotonic clock (any origin): what real-time pacing follows.
    using PacingClock = std::function<qint64()>;

    void OpenDevice() override;
    std::int32_t BufferSize() const override;
    std::int16_t BufferCount() const override;
    void QueueBuffer(std::int16_t index) override;
    void StartCapture() override;
    void StopCapture() override;
    void CloseDevice() override;
    bool IsCapturing() const override;
    void ReadBuffer(std::vector<std::uint8_t> &array, std::int16_t index, std::int32_t count) override;
    // Real-time pacing: what the clock has made due and not yet produced; pushed: what the source
    // has received and not yet delivered; in both, what the ring holds past the buffer's end.
    // Fast pacing runs ahead of any clock: 0.
    qint64 samplesWaiting() const override;

    // Replaceable for tests, before StartCapture.
    void setPacingClock(PacingClock clock) { m_pacingClock = std::move(clock); }
    // Whether the sound comes as fast as buffers are queued (a fast replay or simulation),
    // ahead of any clock: then only the sound's own position says when a second ended.
    bool runsAheadOfClock() const { return m_pacing == Pacing::Fast; }

protected:
    enum class Pacing {
        Pushed,   // the subclass calls deliver() when sound arrives
        RealTime, // produce() is asked for what one second per second makes due
        Fast      // produce() is asked for the next buffer as soon as one is queued
    };

    explicit BufferedCapture(Pacing pacing, QObject *parent = nullptr);

    // Hooks for the concrete input. Each returns an English error message, or an empty
    // string on success; a failure leaves the component closed (open) or idle (start).
    virtual QString openSource() { return {}; }
    virtual QString startSource() { return {}; }
    // Called when capture ends for any reason; the source stops sending.
    virtual void stopSource() {}
    // Releases whatever openSource() took.
    virtual void closeSource() {}
    // Generated sources write up to maxSamples samples (0–255) and return how many they
    // made; 0 means the stream has ended. Only called when pacing is not Pushed.
    virtual qint64 produce(std::uint8_t *out, qint64 maxSamples);
    // Pushed sources: sound the input has already recorded that has not been passed to
    // deliver() yet (on its way from another thread, or still in the sound server), in samples.
    virtual qint64 samplesInTransit() const { return 0; }

    // Hands received samples to the queued buffers; dropped and reported while none is
    // queued; ignored while not capturing.
    void deliver(const std::uint8_t *samples, qsizetype count);
    // Samples still to come before the buffer being filled is full (a whole buffer's worth when
    // none is queued: what comes then is dropped until one is).
    qint64 samplesUntilBufferFull() const;
    // End of a finite stream: a partly filled buffer goes back as one short buffer, then
    // capture stops as with StopCapture.
    void finishStream();
    // The source failed: capture ends without handing back the partial buffer, the error is
    // emitted, and StateChanged is posted.
    void failCapture(const QString &message);

private:
    enum class State { Closed, Open, Capturing };

    void endCapture();
    void postStateChanged();
    void fill(const std::uint8_t *samples, qsizetype count);
    void scheduleFastPump();
    void pumpFast();
    void pumpRealTime();
    // Samples the clock has made due since StartCapture, for real-time pacing.
    qint64 samplesDue() const;
    std::uint8_t *bufferData(std::int16_t index);

    const Pacing m_pacing;
    State m_state = State::Closed;
    // Bumped whenever capture starts or ends, so a loop interrupted by a handler notices
    // that the capture it was feeding is gone even if a new one has started.
    quint64 m_session = 0;

    std::vector<std::uint8_t> m_ring;   // RingBuffers × BufferBytes while open
    std::deque<std::int16_t> m_queue;   // front is the buffer being filled
    std::int32_t m_filledBytes = 0;     // bytes already in the front buffer
    // While BufferDone is emitted from fill(): the samples of that delivery after the buffer's end.
    qint64 m_unfilledInDelivery = 0;

    bool m_delivering = false;
    std::vector<std::uint8_t> m_backlog; // samples pushed while a handler ran inside deliver()

    QTimer m_pumpTimer;
    PacingClock m_pacingClock;
    qint64 m_startedAtMs = 0;         // on m_pacingClock, at StartCapture
    qint64 m_samplesProduced = 0;     // since StartCapture, for real-time pacing
    std::vector<std::uint8_t> m_scratch;
};
