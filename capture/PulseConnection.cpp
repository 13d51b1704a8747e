/*
 * Drives libpulse's asynchronous client calls and turns their callbacks into Qt signals. A request
 * sets m_step and starts the one shared deadline; the answer or expire() ends that step before a
 * signal goes out. The order is connectToServer(), then connected(), then listSources() or
 * record(). Recorded pieces pass from streamReadable() straight to the receivers of
 * soundArrived(), and PulseEventLoop's drained signal then becomes soundDrained(). The state, read
 * and move callbacks hold a plain pointer to the object, so shutDown() and endStream() remove them
 * before they disconnect.
 */
#include "PulseConnection.h"

#include "PulseEventLoop.h"
#include "SoundFormat.h"

#include <QEventLoop>
#include <QMetaObject>

#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>

#include <optional>
#include <utility>

namespace {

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
    // Also passed in by expire() itself, for a listing that got no answer in time.
    case PA_ERR_TIMEOUT:
        return PulseConnection::tr("the sound server did not answer");
    case PA_ERR_BUSY:
        return PulseConnection::tr("the input is busy");
    default:
        return PulseConnection::tr("sound server error %1").arg(code);
    }
}

} // namespace

// Gathers the answers to two separate requests, the default input's name and the inputs
// themselves, until the end of the list lets them be joined. Both callbacks get a pointer to it as
// their user data.
struct PulseConnection::Listing
{
    PulseConnection *connection;
    QByteArray defaultName;
    QList<Source> sources;
};

PulseConnection::PulseConnection()
{
    // One timer is enough for every step, as only one step is pending at a time; begin() restarts
    // it.
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(TimeoutMs);
    connect(&m_deadline, &QTimer::timeout, this, &PulseConnection::expire);
}

std::unique_ptr<PulseConnection> PulseConnection::connectToServer(QString *error)
{
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->m_loop = std::make_unique<PulseEventLoop>();
    connection->m_context = pa_context_new(connection->m_loop->api(), "Kovarin");
    if (!connection->m_context) {
        *error = tr("The sound server's client library could not start.");
        return nullptr;
    }
    // Set before the connection starts, so that no change of state is missed.
    pa_context_set_state_callback(connection->m_context, &PulseConnection::contextStateChanged, connection.get());
    PulseConnection *made = connection.get();
    connect(made->m_loop.get(), &PulseEventLoop::drained, made, [made] {
        // A read may bring only replies and no sound, so the flag lets soundDrained() out only if
        // soundArrived() was emitted since the last drain.
        if (std::exchange(made->m_soundSinceDrained, false) && !made->m_closing)
            emit made->soundDrained();
    });
    // Begun before the connect call, so the step and its deadline are in place whenever the state
    // callback runs.
    connection->begin(Step::Connecting);
    // Success here means only that the attempt is under way; contextStateChanged() learns how it
    // ends. A null server name leaves the choice to the user's settings.
    if (pa_context_connect(connection->m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        *error = connection->serverError(tr("The sound server cannot be reached"));
        return nullptr;
    }
    return connection;
}

PulseConnection::~PulseConnection()
{
    // Runs while m_loop is still alive: the context uses the loop's function table, also when it
    // is released.
    shutDown();
}

void PulseConnection::shutDown()
{
    // Set first, so whatever the steps below set off is kept from the receivers by report() and
    // the other checks of this flag.
    m_closing = true;
    m_deadline.stop();
    m_step = Step::None;
    // The stream goes before the context it belongs to, while the server can still be told that it
    // ends.
    if (m_stream)
        endStream();
    if (m_context) {
        // Disconnecting changes the context's state, which would otherwise call back into an
        // object that is going away.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        // Makes a second call harmless, such as the destructor's after an explicit shutDown().
        m_context = nullptr;
    }
}

void PulseConnection::restReading(int milliseconds)
{
    if (!m_closing)
        m_loop->restReading(milliseconds);
}

void PulseConnection::listSources()
{
    // Begun even if the check below fails: stepFailed() reports only the step that is pending, so
    // without this the queued failure would be dropped.
    begin(Step::Listing);
    if (!m_context || !m_ready) {
        failLater(Step::Listing, tr("The connection to the sound server is closed."));
        return;
    }
    m_listing = std::make_unique<Listing>(Listing{this, {}, {}});
    // The server answers requests in order, so its default input is known before the list ends.
    pa_operation *server = pa_context_get_server_info(
        m_context,
        [](pa_context *, const pa_server_info *info, void *data) {
            auto *listing = static_cast<Listing *>(data);
            // On a failed request info is null; the name then stays empty and the list is still
            // reported.
            if (info && info->default_source_name)
                listing->defaultName = info->default_source_name;
        },
        m_listing.get());
    pa_operation *list = pa_context_get_source_info_list(
        m_context,
        [](pa_context *context, const pa_source_info *info, int last, void *data) {
            auto *listing = static_cast<Listing *>(data);
            PulseConnection *connection = listing->connection;
            // libpulse calls this once per input with last at 0, then once more with a positive
            // value at the end of the list or a negative one on an error.
            if (last == 0 && info) {
                listing->sources.append({QByteArray(info->name), QString::fromUtf8(info->description), false});
                return;
            }
            if (last < 0) {
                const QString reason = tr("%1: %2.").arg(tr("The sound server did not list its inputs"),
                                                          reasonFor(pa_context_errno(context)));
                connection->report([connection, reason] { connection->stepFailed(Step::Listing, reason); });
                return;
            }
            // Works on a copy, since a receiver of sourcesListed() may ask for a new listing,
            // which replaces m_listing.
            QList<Source> sources = listing->sources;
            for (Source &source : sources)
                source.isDefault = source.name == listing->defaultName;
            connection->report([connection, sources] {
                // Finished before the signal, so a receiver that starts the next request at once
                // keeps the step and deadline it has just set.
                connection->finishStep(Step::Listing);
                emit connection->sourcesListed(sources);
            });
        },
        m_listing.get());
    // Gives up only this reference to the operation; the request itself goes on and its callback
    // still comes.
    if (server)
        pa_operation_unref(server);
    if (list) {
        pa_operation_unref(list);
    } else {
        failLater(Step::Listing, serverError(tr("The sound server did not list its inputs")));
    }
}

void PulseConnection::record(const QByteArray &sourceName, int samplesPerSecond, int serverBufferSamples)
{
    begin(Step::Starting);
    // A second recording is refused while a stream exists, as m_stream can hold only one.
    if (!m_context || !m_ready || m_stream) {
        failLater(Step::Starting, tr("The connection to the sound server is closed."));
        return;
    }
    const pa_sample_spec format{PA_SAMPLE_U8, std::uint32_t(samplesPerSecond), SoundFormat::channels};
    m_stream = pa_stream_new(m_context, "Geiger-Mueller tube", &format, nullptr);
    if (m_stream) {
        m_streamReady = false;
        pa_stream_set_state_callback(m_stream, &PulseConnection::streamStateChanged, this);
        pa_stream_set_read_callback(m_stream, &PulseConnection::streamReadable, this);
        pa_stream_set_moved_callback(m_stream, &PulseConnection::streamMoved, this);
        // Sizes are in bytes, which equal samples in this 8-bit mono format. At 22,050 samples per
        // second, fragsize is 22,050 · 100 / 1000 = 2,205 bytes.
        pa_buffer_attr buffering{};
        buffering.maxlength = std::uint32_t(serverBufferSamples);
        buffering.fragsize = std::uint32_t(qint64(samplesPerSecond) * PieceMilliseconds / 1000);
        // These three matter only for playback; the value -1 leaves them to the server.
        buffering.tlength = buffering.prebuf = buffering.minreq = std::uint32_t(-1);
        // A result of 0 means only that the request was sent; streamStateChanged() then reports
        // the start or the failure. The flag asks the server to fit the source's latency to
        // fragsize.
        if (pa_stream_connect_record(m_stream, sourceName.constData(), &buffering,
                                     pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY))
            == 0)
            return;
    }
    // Taken before endStream(), whose calls into libpulse may replace the context's last error.
    const QString reason = serverError(tr("The sound server refused a recording"));
    if (m_stream)
        endStream();
    failLater(Step::Starting, reason);
}

qint64 PulseConnection::samplesInTransit() const
{
    // Stays 0 without a ready stream, whose size cannot be asked for.
    qint64 received = 0;
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        const std::size_t readable = pa_stream_readable_size(m_stream);
        if (readable != std::size_t(-1))
            received = qint64(readable); // one byte per sample
    }
    // A piece stays in libpulse's queue until it is dropped, so one being handed over is still
    // counted in received. With 4,410 readable and 2,205 being handed over, 2,205 are in transit.
    return received - m_handingOver;
}

QList<PulseConnection::Source> PulseConnection::sourcesNow(QString *error)
{
    const std::unique_ptr<PulseConnection> connection = connectToServer(error);
    if (!connection)
        return {};
    QEventLoop waiting;
    // Stays unset on failure, which tells a failed listing from a server that has no inputs.
    std::optional<QList<Source>> sources;
    QString reason;
    // The answers arrive through the event loop, so these connections are all in place before
    // exec() lets the first one in.
    connect(connection.get(), &PulseConnection::connected, connection.get(), &PulseConnection::listSources);
    connect(connection.get(), &PulseConnection::sourcesListed, &waiting, [&](const QList<Source> &listed) {
        sources = listed;
        waiting.quit();
    });
    connect(connection.get(), &PulseConnection::failed, &waiting, [&](const QString &failure) {
        reason = failure;
        waiting.quit();
    });
    // Bounded: every step gives up after TimeoutMs.
    waiting.exec();
    if (!sources) {
        *error = reason;
        return {};
    }
    return *sources;
}

void PulseConnection::report(const std::function<void()> &report)
{
    // Tested at the moment of reporting and run at once, not queued, so the receiver acts inside
    // libpulse's callback.
    if (!m_closing)
        report();
}

void PulseConnection::begin(Step step)
{
    // Replaces whatever step was pending, and start() gives the new one the full TimeoutMs.
    m_step = step;
    m_deadline.start();
}

void PulseConnection::finishStep(Step step)
{
    // An answer to another step must not stop the deadline of the one now pending.
    if (m_step != step)
        return;
    m_step = Step::None;
    m_deadline.stop();
}

void PulseConnection::stepFailed(Step step, const QString &reason)
{
    // A step already given up has been reported as failed once; a late answer adds nothing.
    if (m_closing || m_step != step)
        return;
    m_step = Step::None;
    m_deadline.stop();
    emit failed(reason);
}

void PulseConnection::failLater(Step step, const QString &reason)
{
    // Answered later, as every request is, so a caller is never re-entered from its own call.
    QMetaObject::invokeMethod(this, [this, step, reason] { stepFailed(step, reason); }, Qt::QueuedConnection);
}

void PulseConnection::expire()
{
    // Cleared before the signal, so a failure that arrives late for this step finds no match in
    // stepFailed(), and a receiver may begin a new step.
    const Step step = std::exchange(m_step, Step::None);
    switch (step) {
    case Step::Connecting:
        emit failed(tr("The sound server did not answer within %1 s.").arg(TimeoutMs / 1000));
        break;
    case Step::Listing:
        emit failed(tr("%1: %2.").arg(tr("The sound server did not list its inputs"), reasonFor(PA_ERR_TIMEOUT)));
        break;
    case Step::Starting:
        emit failed(tr("The sound server did not start the recording within %1 s.").arg(TimeoutMs / 1000));
        break;
    case Step::None:
        break;
    }
}

void PulseConnection::endStream()
{
    // Needs a non-null m_stream. The callbacks go first, so the change of state that disconnecting
    // causes is not taken for a failure.
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_set_moved_callback(m_stream, nullptr, nullptr);
    // Ends the stream on the server too, so no recording is left behind there.
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    // streamReadable() compares this pointer after each signal to learn that a receiver has ended
    // the stream.
    m_stream = nullptr;
    m_streamReady = false;
}

QString PulseConnection::serverError(const QString &what) const
{
    // Builds a sentence such as "The sound server cannot be reached: no sound server is running."
    // Without a context there is no error to ask for, so the unknown code is shown by its number.
    return tr("%1: %2.").arg(what, reasonFor(m_context ? pa_context_errno(m_context) : PA_ERR_UNKNOWN));
}

void PulseConnection::contextStateChanged(pa_context *context, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    const pa_context_state_t state = pa_context_get_state(context);
    // The states on the way to ready match neither branch and are passed over.
    if (state == PA_CONTEXT_READY && !connection->m_ready) {
        connection->m_ready = true;
        connection->report([connection] {
            connection->finishStep(Step::Connecting);
            emit connection->connected();
        });
    } else if (!PA_CONTEXT_IS_GOOD(state) && !connection->m_closing) {
        const QString reason = connection->m_ready
            ? tr("The connection to the sound server was lost: %1.").arg(reasonFor(pa_context_errno(context)))
            : tr("%1: %2.").arg(tr("The sound server cannot be reached"), reasonFor(pa_context_errno(context)));
        connection->report([connection, reason] {
            // Losing the connection ends whichever step is pending, and is reported even if none
            // is, so this does not go through stepFailed().
            connection->m_step = Step::None;
            connection->m_deadline.stop();
            emit connection->failed(reason);
        });
    }
}

void PulseConnection::streamStateChanged(pa_stream *stream, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        // Decides the wording of a later failure: a recording that ended, or one that never
        // started.
        connection->m_streamReady = true;
        connection->report([connection] {
            connection->finishStep(Step::Starting);
            emit connection->recordingStarted();
        });
    } else if (!PA_STREAM_IS_GOOD(state) && !connection->m_closing) {
        const QString reason = connection->m_streamReady
            ? tr("The sound server ended the recording: %1.").arg(reasonFor(pa_context_errno(pa_stream_get_context(stream))))
            : tr("%1: %2.").arg(tr("The recording could not start"),
                                reasonFor(pa_context_errno(pa_stream_get_context(stream))));
        connection->report([connection, reason] {
            connection->m_step = Step::None;
            connection->m_deadline.stop();
            emit connection->failed(reason);
        });
    }
}

void PulseConnection::streamReadable(pa_stream *stream, std::size_t, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    // Each piece goes out straight from libpulse's memory and is dropped from its queue once
    // the receiver has it. A receiver may end the stream meanwhile. An empty peek ends the
    // loop, so the queue's size is never asked for: each call into libpulse costs a system call.
    while (!connection->m_closing && connection->m_stream == stream) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        // Stopping at 0 bytes also skips the drop, which is allowed only after a peek that
        // returned something.
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        connection->m_handingOver = qint64(bytes); // one byte per sample
        connection->m_soundSinceDrained = true;
        // No data but a length above 0 is a hole in the recording; its length is passed on so that
        // the receiver can keep count of time.
        if (data)
            emit connection->soundArrived(static_cast<const std::uint8_t *>(data), qsizetype(bytes), 0);
        else
            emit connection->soundArrived(nullptr, 0, qint64(bytes));
        connection->m_handingOver = 0;
        // The stream has been ended by a receiver, and its queue must not be touched any more.
        if (connection->m_closing || connection->m_stream != stream)
            return;
        pa_stream_drop(stream);
    }
}

void PulseConnection::streamMoved(pa_stream *stream, void *self)
{
    auto *connection = static_cast<PulseConnection *>(self);
    // Copied, as the text belongs to libpulse and a receiver may end the stream during the signal.
    const QByteArray name(pa_stream_get_device_name(stream));
    connection->report([connection, name] { emit connection->moved(name); });
}
