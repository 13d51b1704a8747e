#pragma once

#include "ClickOutput.h"
#include "SoundFormat.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include <pulse/sample.h>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

// Plays a short click on the sound server's default output for every counted pulse, through
// a playback stream of its own (libpulse).
//
// A second's clicks are known once the second has been counted, so each second is written as
// one second of sound, every click at the sample where its pulse was counted: the clicks are
// heard about a second late, spaced exactly as the pulses came. libpulse runs the server's
// side on a thread of its own; play() only copies a second of sound into the stream, and
// nothing here waits for the server, so the measurement goes on whatever the server does.
// Should the queue grow (a fast replay runs ahead of any clock, or the output's clock is a
// little slower than the input's), silent seconds are left out first, then whole seconds,
// so the clicks are never more than a few seconds late.
class ClickPlayer : public ClickOutput
{
    Q_OBJECT

public:
    // The sound is written at the input's rate, so a pulse's sample index is its click's.
    static constexpr int samplesPerSecond = SoundFormat::samplesPerSecond;
    // The click: a 3 kHz ring that dies away within about 2 ms (48 samples).
    static constexpr int clickSamples = 48;
    static constexpr double clickFrequencyHertz = 3000.0;
    static constexpr std::int16_t clickPeak = 16000; // of 32,767
    // Sound waiting in the stream beyond which a silent second is not written, and beyond
    // which no second is: its clicks are left out and counted.
    static constexpr int mostQueuedMillisecondsForSilence = 1500;
    static constexpr int mostQueuedMilliseconds = 2000;
    // After the server was lost or could not be reached, how long before it is tried again.
    static constexpr int retryMilliseconds = 5000;

    // Begins connecting to the server the user's sound settings name; play() may be called at
    // once (seconds before the stream is ready are left out). Never starts a server of its own.
    explicit ClickPlayer(QObject *parent = nullptr);
    ~ClickPlayer() override;

    // One counted second, with its pulses at these sample indices (0 … samplesPerSecond − 1,
    // in order) from its start.
    void play(std::span<const std::int32_t> positions) override;
    // The end of a measurement: waits at most `timeoutMilliseconds` for the sound already
    // written to be played, so the last second's clicks are heard too: until the output has
    // taken it all, and then for the output's latency (up to 2 s where no stream asks for
    // less: a null output's always, a sound card's under timer-based scheduling) and
    // `playedMarginMilliseconds` more.
    static constexpr int playedMarginMilliseconds = 100;
    void finish(int timeoutMilliseconds) override;

    // Clicks written to the server so far, and clicks left out (no server, no stream yet, or
    // the queue full).
    qint64 clicksWritten() const { return m_clicksWritten; }
    qint64 clicksLeftOut() const { return m_clicksLeftOut; }

    // The second of sound (signed 16-bit, samplesPerSecond of them) with a click at each of
    // `positions`; clicks that overlap add up, limited to the 16-bit range.
    static std::vector<std::int16_t> secondOfSound(std::span<const std::int32_t> positions);

private:
    // Both called with the loop locked.
    void connectToServer();
    void disconnectFromServer();
    // Milliseconds of sound written and not yet played, as the stream sees it; locked.
    int queuedMilliseconds() const;
    // Runs `operation` on the stream and waits, locked, until it is done or `deadline` (the
    // sound server client's monotonic clock) has passed; whether it was done. Without an
    // operation, waits until the deadline.
    using StreamOperation = pa_operation *(*)(pa_stream *, void (*)(pa_stream *, int, void *), void *);
    bool waitFor(StreamOperation operation, pa_usec_t deadline);
    // The stream cannot play: marks it so (from either thread) and reports `reason` on this
    // object's thread.
    void fail(const QString &reason);
    void reportFailure(const QString &reason);

    static void contextStateChanged(pa_context *context, void *self);
    static void streamStateChanged(pa_stream *stream, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    QElapsedTimer m_sinceAttempt;
    // Set by the libpulse thread: the stream is ready, or the connection has failed.
    std::atomic<bool> m_streamReady{false};
    std::atomic<bool> m_failed{false};
    // Whether the failure has been reported since the stream last played.
    bool m_failureReported = false;
    qint64 m_clicksWritten = 0;
    qint64 m_clicksLeftOut = 0;
};
