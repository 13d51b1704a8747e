#pragma once

#include "SoundFormat.h"
#include "SourceKind.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

// The sound-capture component as the meter sees it: a device that lends a small ring of
// byte buffers by index, fills the queued ones in order and hands each full one back.
//
// Call order: OpenDevice; BufferSize; BufferCount; QueueBuffer for every index;
// StartCapture; one BufferDone per returned buffer (re-queued by the caller while
// noRequeue is 0); StopCapture; CloseDevice once StateChanged reports the end.
//
// Both events are raised on the thread that owns the component (the window thread).
// BufferDone is raised synchronously while the buffer is valid; StateChanged is always
// posted, so a handler may call any member, including StopCapture and CloseDevice.
// Stopping hands no unfilled buffer back: a second that was not recorded is never
// reported as one.
class CaptureComponent : public QObject
{
    Q_OBJECT

public:
    // What kind of input this is (SourceKind.h).
    using SourceKind = ::SourceKind;

    // Every input hands over the sound of SoundFormat, unsigned 8-bit mono at this rate; the
    // sample counts of samplesWaiting and samplesDropped are at it too.
    static constexpr std::int32_t SamplesPerSecond = SoundFormat::samplesPerSecond;

    using QObject::QObject;
    ~CaptureComponent() override = default;

    // Makes the device ready. On failure the component stays closed and raises
    // errorOccurred; the calls that follow do nothing harmful.
    virtual void OpenDevice() = 0;
    // Bytes per buffer (22,050 for one second of unsigned 8-bit mono at 22,050 Hz).
    virtual std::int32_t BufferSize() const = 0;
    // Number of buffers in the ring.
    virtual std::int16_t BufferCount() const = 0;
    // Hands buffer `index` out for filling; out-of-range or already queued indices are ignored.
    virtual void QueueBuffer(std::int16_t index) = 0;
    virtual void StartCapture() = 0;
    virtual void StopCapture() = 0;
    virtual void CloseDevice() = 0;
    virtual bool IsCapturing() const = 0;
    // Copies the first `count` bytes of buffer `index` into `array` from position 0,
    // never past the array's end nor past the buffer's end.
    virtual void ReadBuffer(std::vector<std::uint8_t> &array, std::int16_t index, std::int32_t count) = 0;

    // What this input is, for the window caption and messages ("" for the sound card).
    virtual QString sourceLabel() const = 0;
    virtual SourceKind sourceKind() const = 0;

    // Sound already taken after the last handed-over buffer, in samples at 22,050 per second:
    // the sound that was recorded after that buffer's last sample but has not reached a buffer
    // yet. A BufferDone handler asks it to date the buffer's end: that many samples before now.
    // 0 where the time of hand-over is all there is to go by (a replay as fast as it can run).
    virtual qint64 samplesWaiting() const { return 0; }

signals:
    void BufferDone(std::int16_t index, std::int32_t byteCount, std::int16_t noRequeue);
    void StateChanged();

    // A call or the device failed; capture has ended (StateChanged follows).
    void errorOccurred(const QString &message);
    // Sound was lost, `sampleCount` samples of it: it arrived while no buffer was queued, or
    // it never arrived from a live input (the server dropped what it could not keep while the
    // process was held up, the machine was suspended, the input was being got back). Lost
    // sound is never handed back as a buffer: the seconds counted are seconds of sound.
    void samplesDropped(qint64 sampleCount);
    // A live input with recovery on was lost; capture goes on (IsCapturing stays true) while
    // the input is tried again, and no sound arrives meanwhile. Raised once for each reason.
    void inputInterrupted(const QString &message);
    // The input interrupted before delivers sound again; the gap comes as samplesDropped.
    void inputResumed();
};
