#include "PulseConnection.h"

#include "SoundFormat.h"

#include <QMetaObject>

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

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

bool finished(pa_operation *operation)
{
    return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
}

// The server's error in the meter's own words, so a message stays in the language of the
// rest of it; codes that a user cannot act on keep their number, for a bug report.
QString reasonFor(int code)
{
    switch (code) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
        return PulseConnection::tr("no sound server is running");
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
        return PulseConnection::tr("the sound server refused access");
    case PA_ERR_NOENTITY:
        return PulseConnection::tr("there is no such input");
    case PA_ERR_CONNECTIONTERMINATED:
        return PulseConnection::tr("the sound server has stopped");
    case PA_ERR_KILLED:
        return PulseConnection::tr("the input was removed");
    case PA_ERR_TIMEOUT:
        return PulseConnection::tr("the sound server did not answer");
    case PA_ERR_BUSY:
        return PulseConnection::tr("the input is busy");
    default:
        return PulseConnection::tr("sound server error %1").arg(code);
    }
}

} // namespace

PulseConnection::PulseConnection() = default;

std::unique_ptr<PulseConnection> PulseConnection::open(QString *error)
{
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->m_loop = pa_threaded_mainloop_new();
    if (!connection->m_loop) {
        *error = tr("The sound server's client library could not start.");
        return nullptr;
    }
    connection->m_context = pa_context_new(pa_threaded_mainloop_get_api(connection->m_loop), "Kovarin");
    if (!connection->m_context || pa_threaded_mainloop_start(connection->m_loop) < 0) {
        *error = tr("The sound server's client library could not start.");
        return nullptr;
    }
    Locked locked(connection->m_loop);
    pa_context_set_state_callback(connection->m_context, &PulseConnection::contextStateChanged, connection.get());
    if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        *error = connection->serverError(tr("The sound server cannot be reached"));
        return nullptr;
    }
    pa_context *context = connection->m_context;
    const bool settled = connection->waitFor([context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled || pa_context_get_state(context) != PA_CONTEXT_READY) {
        *error = settled ? connection->serverError(tr("The sound server cannot be reached"))
                         : tr("The sound server did not answer within %1 s.").arg(TimeoutMs / 1000);
        return nullptr;
    }
    connection->m_ready = true;
    return connection;
}

PulseConnection::~PulseConnection()
{
    shutDown();
}

void PulseConnection::shutDown()
{
    if (!m_loop)
        return;
    m_closing = true;
    {
        Locked locked(m_loop);
        if (m_stream)
            endStream();
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            m_context = nullptr;
        }
    }
    pa_threaded_mainloop_stop(m_loop);
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

QList<PulseConnection::Source> PulseConnection::sources(QString *error)
{
    struct Listing
    {
        pa_threaded_mainloop *loop;
        QByteArray defaultName;
        QList<Source> sources;
    } listing{m_loop, {}, {}};
    if (!m_context) {
        *error = tr("The connection to the sound server is closed.");
        return {};
    }
    Locked locked(m_loop);
    pa_operation *server = pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *listing = static_cast<Listing *>(data);
            if (info && info->default_source_name)
                listing->defaultName = info->default_source_name;
            pa_threaded_mainloop_signal(listing->loop, 0);
        },
        &listing);
    const bool serverAnswered = server && waitFor([server] { return finished(server); });
    if (server)
        pa_operation_unref(server);
    pa_operation *list = serverAnswered ? pa_context_get_source_info_list(
                                              m_context,
                                              [](pa_context *, const pa_source_info *info, int last, void *data) {
                                                  auto *listing = static_cast<Listing *>(data);
                                                  if (!last && info)
                                                      listing->sources.append(
                                                          {QByteArray(info->name), QString::fromUtf8(info->description),
                                                           false});
                                                  pa_threaded_mainloop_signal(listing->loop, 0);
                                              },
                                              &listing)
                                        : nullptr;
    const bool listed = list && waitFor([list] { return finished(list); }) && pa_operation_get_state(list) == PA_OPERATION_DONE;
    if (list)
        pa_operation_unref(list);
    if (!listed) {
        *error = serverError(tr("The sound server did not list its inputs"));
        return {};
    }
    for (Source &source : listing.sources)
        source.isDefault = source.name == listing.defaultName;
    return listing.sources;
}

QString PulseConnection::record(const QByteArray &sourceName, int samplesPerSecond, int serverBufferSamples)
{
    if (!m_context)
        return tr("The connection to the sound server is closed.");
    Locked locked(m_loop);
    const pa_sample_spec format{PA_SAMPLE_U8, std::uint32_t(samplesPerSecond), SoundFormat::channels};
    m_stream = pa_stream_new(m_context, "Geiger-Mueller tube", &format, nullptr);
    if (!m_stream)
        return serverError(tr("The sound server refused a recording"));
    pa_stream_set_state_callback(m_stream, &PulseConnection::streamStateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseConnection::streamReadable, this);
    pa_stream_set_moved_callback(m_stream, &PulseConnection::streamMoved, this);

    pa_buffer_attr buffering{};
    buffering.maxlength = std::uint32_t(serverBufferSamples);
    buffering.fragsize = std::uint32_t(samplesPerSecond / 10);
    buffering.tlength = buffering.prebuf = buffering.minreq = std::uint32_t(-1);
    pa_stream *stream = m_stream;
    const bool connected = pa_stream_connect_record(m_stream, sourceName.constData(), &buffering,
                                                    pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY))
            == 0
        && waitFor([stream] {
               const pa_stream_state_t state = pa_stream_get_state(stream);
               return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
           });
    if (!connected || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
        const QString error = connected ? serverError(tr("The recording could not start"))
                                        : tr("The sound server did not start the recording within %1 s.")
                                              .arg(TimeoutMs / 1000);
        endStream();
        return error;
    }
    return {};
}

qint64 PulseConnection::samplesInTransit() const
{
    if (!m_loop)
        return 0;
    // Under the loop lock the read callback is not running, so nothing it has taken from the
    // stream is missing from both counts at once.
    Locked locked(m_loop);
    qint64 received = 0;
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        const std::size_t readable = pa_stream_readable_size(m_stream);
        if (readable != std::size_t(-1))
            received = qint64(readable); // one byte per sample
    }
    return received + m_postedSamples;
}

bool PulseConnection::waitFor(const std::function<bool()> &done)
{
    struct Deadline
    {
        pa_threaded_mainloop *loop;
        bool passed = false;
    } deadline{m_loop};
    pa_time_event *timer = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(TimeoutMs) * PA_USEC_PER_MSEC,
        [](pa_mainloop_api *, pa_time_event *, const struct timeval *, void *data) {
            auto *deadline = static_cast<Deadline *>(data);
            deadline->passed = true;
            pa_threaded_mainloop_signal(deadline->loop, 0);
        },
        &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(m_loop);
    if (timer)
        pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
    return done();
}

void PulseConnection::endStream()
{
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    // Ends the stream on the server too, so no recording is left behind there.
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

QString PulseConnection::serverError(const QString &what) const
{
    return tr("%1: %2.").arg(what, reasonFor(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN));
}

void PulseConnection::post(std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)] {
            if (!m_closing)
                report();
        },
        Qt::QueuedConnection);
}

void PulseConnection::contextStateChanged(pa_context *context, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    pa_threaded_mainloop_signal(connection->m_loop, 0);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && connection->m_ready && !connection->m_closing) {
        const QString reason = tr("The connection to the sound server was lost: %1.")
                                   .arg(reasonFor(pa_context_errno(context)));
        connection->post([connection, reason] { emit connection->failed(reason); });
    }
}

void PulseConnection::streamStateChanged(pa_stream *stream, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    pa_threaded_mainloop_signal(connection->m_loop, 0);
    // Only a stream that was recording fails here; one that never got ready is record()'s.
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && connection->m_stream && !connection->m_closing) {
        const QString reason = tr("The sound server ended the recording: %1.")
                                   .arg(reasonFor(pa_context_errno(pa_stream_get_context(stream))));
        connection->post([connection, reason] { emit connection->failed(reason); });
    }
}

void PulseConnection::streamReadable(pa_stream *stream, std::size_t, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    QByteArray samples;
    qint64 holes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        if (data)
            samples.append(static_cast<const char *>(data), qsizetype(bytes));
        else
            holes += qint64(bytes); // one byte per sample
        pa_stream_drop(stream);
    }
    if (samples.isEmpty() && holes == 0)
        return;
    const qint64 posted = samples.size() + holes;
    connection->m_postedSamples += posted;
    connection->post([connection, samples, holes, posted] {
        connection->m_postedSamples -= posted;
        emit connection->soundArrived(samples, holes);
    });
}

void PulseConnection::streamMoved(pa_stream *stream, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    const QByteArray name(pa_stream_get_device_name(stream));
    connection->post([connection, name] { emit connection->moved(name); });
}
