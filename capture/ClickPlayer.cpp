#include "ClickPlayer.h"

#include <QMetaObject>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

class Locked
{
public:
    explicit Locked(pa_threaded_mainloop *loop)
        : m_loop(loop)
    {
        pa_threaded_mainloop_lock(m_loop);
    }
    ~Locked() { pa_threaded_mainloop_unlock(m_loop); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    pa_threaded_mainloop *m_loop;
};

constexpr std::uint32_t bytesPerSecond = ClickPlayer::samplesPerSecond * sizeof(std::int16_t);

// The click's own samples: a ring that starts at its peak and decays by e every 8 samples.
std::vector<double> clickShape()
{
    std::vector<double> shape(ClickPlayer::clickSamples);
    for (int k = 0; k < ClickPlayer::clickSamples; ++k) {
        const double phase = 2.0 * std::numbers::pi * ClickPlayer::clickFrequencyHertz * k / ClickPlayer::samplesPerSecond;
        shape[std::size_t(k)] = ClickPlayer::clickPeak * std::exp(-k / 8.0) * std::cos(phase);
    }
    return shape;
}

} // namespace

ClickPlayer::ClickPlayer(QObject *parent)
    : ClickOutput(parent)
{
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        if (m_loop)
            pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        fail(QStringLiteral("the sound server's client library could not start"));
        return;
    }
    Locked locked(m_loop);
    connectToServer();
}

ClickPlayer::~ClickPlayer()
{
    if (!m_loop)
        return;
    {
        Locked locked(m_loop);
        disconnectFromServer();
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
}

void ClickPlayer::connectToServer()
{
    m_sinceAttempt.start();
    m_failed = false;
    m_streamReady = false;
    pa_proplist *properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kovarin");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Kovarin", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        fail(QStringLiteral("the sound server's client library could not start"));
        return;
    }
    pa_context_set_state_callback(m_context, &ClickPlayer::contextStateChanged, this);
    // The click never starts a sound server: a machine without one stays silent.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        fail(QString::fromUtf8(pa_strerror(pa_context_errno(m_context))));
}

void ClickPlayer::disconnectFromServer()
{
    m_streamReady = false;
    if (m_stream) {
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
}

void ClickPlayer::contextStateChanged(pa_context *context, void *self)
{
    auto *player = static_cast<ClickPlayer *>(self);
    pa_threaded_mainloop_signal(player->m_loop, 0);
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY && !player->m_stream) {
        const pa_sample_spec format{PA_SAMPLE_S16LE, std::uint32_t(samplesPerSecond), 1};
        player->m_stream = pa_stream_new(context, "Pulse clicks", &format, nullptr);
        if (!player->m_stream) {
            player->fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
            return;
        }
        pa_stream_set_state_callback(player->m_stream, &ClickPlayer::streamStateChanged, player);
        // Room for a few seconds; playback begins as soon as one whole second is there, which
        // each write is, so a second starts the moment it is written.
        pa_buffer_attr attributes{};
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = 3 * bytesPerSecond;
        attributes.prebuf = bytesPerSecond;
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(player->m_stream, nullptr, &attributes, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
            player->fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        return;
    }
    if (!PA_CONTEXT_IS_GOOD(state))
        player->fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
}

void ClickPlayer::streamStateChanged(pa_stream *stream, void *self)
{
    auto *player = static_cast<ClickPlayer *>(self);
    pa_threaded_mainloop_signal(player->m_loop, 0);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        player->m_streamReady = true;
        QMetaObject::invokeMethod(
            player,
            [player] {
                player->m_failureReported = false;
                emit player->available();
            },
            Qt::QueuedConnection);
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        player->fail(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
        break;
    default:
        break;
    }
}

void ClickPlayer::fail(const QString &reason)
{
    m_streamReady = false;
    m_failed = true;
    QMetaObject::invokeMethod(this, [this, reason] { reportFailure(reason); }, Qt::QueuedConnection);
}

void ClickPlayer::reportFailure(const QString &reason)
{
    if (m_failureReported)
        return;
    m_failureReported = true;
    emit unavailable(reason);
}

int ClickPlayer::queuedMilliseconds() const
{
    const pa_buffer_attr *attributes = pa_stream_get_buffer_attr(m_stream);
    const std::size_t writable = pa_stream_writable_size(m_stream);
    if (!attributes || writable == std::size_t(-1))
        return mostQueuedMilliseconds + 1;
    const std::size_t queued = attributes->tlength > writable ? attributes->tlength - writable : 0;
    return int(queued * 1000 / bytesPerSecond);
}

std::vector<std::int16_t> ClickPlayer::secondOfSound(std::span<const std::int32_t> positions)
{
    static const std::vector<double> shape = clickShape();
    std::vector<double> sound(std::size_t(samplesPerSecond), 0.0);
    for (const std::int32_t position : positions) {
        if (position < 0 || position >= samplesPerSecond)
            continue;
        const std::size_t end = std::min(std::size_t(position) + shape.size(), sound.size());
        for (std::size_t k = std::size_t(position); k < end; ++k)
            sound[k] += shape[k - std::size_t(position)];
    }
    std::vector<std::int16_t> samples(sound.size());
    std::transform(sound.begin(), sound.end(), samples.begin(),
                   [](double value) { return std::int16_t(std::lround(std::clamp(value, -32768.0, 32767.0))); });
    return samples;
}

void ClickPlayer::play(std::span<const std::int32_t> positions)
{
    const qint64 clicks = qint64(positions.size());
    if (!m_loop) {
        m_clicksLeftOut += clicks;
        return;
    }
    const std::vector<std::int16_t> sound = secondOfSound(positions);
    Locked locked(m_loop);
    if (m_failed && m_sinceAttempt.elapsed() >= retryMilliseconds) {
        disconnectFromServer();
        connectToServer();
    }
    if (!m_streamReady) {
        m_clicksLeftOut += clicks;
        return;
    }
    const int queued = queuedMilliseconds();
    if (queued > mostQueuedMilliseconds || (clicks == 0 && queued > mostQueuedMillisecondsForSilence)) {
        m_clicksLeftOut += clicks;
        return;
    }
    if (pa_stream_write(m_stream, sound.data(), sound.size() * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
        m_clicksLeftOut += clicks;
        return;
    }
    m_clicksWritten += clicks;
}

void ClickPlayer::finish(int timeoutMilliseconds)
{
    if (!m_loop)
        return;
    Locked locked(m_loop);
    if (!m_streamReady)
        return;
    const pa_usec_t deadline = pa_rtclock_now() + pa_usec_t(timeoutMilliseconds) * PA_USEC_PER_MSEC;
    // The server calls the stream drained once its output has taken all of its sound, which
    // the output may take up to its latency ahead of playing it: the last second is played
    // within that latency after. Nothing more is written: sound written then has the output
    // take back what it has not yet played of the last second, and play the new sound in its
    // place, so that second's later clicks would be lost.
    if (!waitFor(&pa_stream_drain, deadline) || !waitFor(&pa_stream_update_timing_info, deadline))
        return;
    const pa_timing_info *timing = pa_stream_get_timing_info(m_stream);
    if (!timing)
        return;
    const pa_usec_t played = pa_rtclock_now() + timing->sink_usec + pa_usec_t(playedMarginMilliseconds) * PA_USEC_PER_MSEC;
    waitFor(nullptr, std::min(played, deadline));
}

bool ClickPlayer::waitFor(StreamOperation operation, pa_usec_t deadline)
{
    struct Waiting
    {
        pa_threaded_mainloop *loop;
        bool done = false;
        bool passed = false;
    } waiting{m_loop};
    pa_operation *running = nullptr;
    if (operation) {
        running = operation(
            m_stream,
            [](pa_stream *, int, void *data) {
                auto *waiting = static_cast<Waiting *>(data);
                waiting->done = true;
                pa_threaded_mainloop_signal(waiting->loop, 0);
            },
            &waiting);
        if (!running)
            return false;
    }
    pa_time_event *timer = pa_context_rttime_new(
        m_context, deadline,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
            auto *waiting = static_cast<Waiting *>(data);
            waiting->passed = true;
            pa_threaded_mainloop_signal(waiting->loop, 0);
        },
        &waiting);
    while (timer && !waiting.done && !waiting.passed && m_streamReady)
        pa_threaded_mainloop_wait(m_loop);
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    if (running) {
        // Neither callback may reach `waiting` once this returns.
        if (pa_operation_get_state(running) == PA_OPERATION_RUNNING)
            pa_operation_cancel(running);
        pa_operation_unref(running);
    }
    return waiting.done && m_streamReady;
}
