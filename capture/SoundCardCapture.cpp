#include "SoundCardCapture.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

constexpr int WatchIntervalMs = 1000;
// While sound flows, the watch's timer is put back this much later than the next watch is due,
// so that the sound due then (a second at a time, a little late at times) runs the watch before
// the timer would: the timer then never wakes the process while sound arrives.
constexpr int SoundSlackMs = 250;
// The sound that ends a second is asked for this long after the clock says it was recorded:
// the server hands it over at the end of its piece.
constexpr int ArrivalMarginMs = PulseConnection::PieceMilliseconds;
constexpr qint64 NanosecondsPerMillisecond = 1'000'000;

// Nanoseconds on CLOCK_BOOTTIME: monotonic, and, unlike CLOCK_MONOTONIC, running on while the
// machine is suspended, so a suspend shows as the time it took.
qint64 bootNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

QString describe(const PulseConnection::Source &source)
{
    return QStringLiteral("%1  [%2]").arg(source.description, QString::fromUtf8(source.name));
}

} // namespace

SoundCardCapture::SoundCardCapture(const QString &deviceText, QObject *parent)
    : BufferedCapture(Pacing::Pushed, parent)
    , m_deviceText(deviceText)
{
    m_watchTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_watchTimer, &QTimer::timeout, this, [this] { watch(WatchIntervalMs); });
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &SoundCardCapture::retry);
}

SoundCardCapture::~SoundCardCapture()
{
    dropConnection();
}

QList<PulseConnection::Source> SoundCardCapture::inputs(QString *error)
{
    return PulseConnection::sourcesNow(error);
}

QStringList SoundCardCapture::inputDescriptions(QString *error)
{
    QStringList lines;
    for (const PulseConnection::Source &source : inputs(error))
        lines << describe(source) + (source.isDefault ? QStringLiteral(" (default)") : QString());
    return lines;
}

void SoundCardCapture::listInputs(QObject *context, InputsListed listed)
{
    QString error;
    std::unique_ptr<PulseConnection> made = PulseConnection::connectToServer(&error);
    if (!made) {
        QMetaObject::invokeMethod(context, [listed, error] { listed({}, error); }, Qt::QueuedConnection);
        return;
    }
    // Owned by the context, so it goes with it if that goes before the server answers.
    PulseConnection *connection = made.release();
    connection->setParent(context);
    connect(connection, &PulseConnection::connected, connection, &PulseConnection::listSources);
    connect(connection, &PulseConnection::sourcesListed, context,
            [connection, listed](const QList<PulseConnection::Source> &sources) {
                connection->shutDown();
                connection->deleteLater();
                listed(sources, {});
            });
    connect(connection, &PulseConnection::failed, context, [connection, listed](const QString &reason) {
        connection->shutDown();
        connection->deleteLater();
        listed({}, reason);
    });
}

void SoundCardCapture::setDeviceText(const QString &deviceText)
{
    m_deviceText = deviceText;
}

QString SoundCardCapture::sourceLabel() const
{
    return {};
}

QString SoundCardCapture::inputDescription() const
{
    if (m_chosenName.isEmpty())
        return {};
    return describe({m_chosenName, m_chosenDescription, false});
}

QString SoundCardCapture::openSource()
{
    // The input is chosen when capture starts, from the server's answer: opening asks nothing.
    dropConnection();
    m_chosenName.clear();
    m_chosenDescription.clear();
    return {};
}

QString SoundCardCapture::chooseInput(const QList<PulseConnection::Source> &available)
{
    const auto pick = [this](const PulseConnection::Source &source) {
        m_chosenName = source.name;
        m_chosenDescription = source.description;
        return QString();
    };
    if (m_deviceText.isEmpty()) {
        for (const PulseConnection::Source &source : available) {
            if (source.isDefault)
                return pick(source);
        }
        return tr("No sound input device was found (the sound server has no default input).");
    }
    for (const PulseConnection::Source &source : available) {
        if (QString::fromUtf8(source.name) == m_deviceText)
            return pick(source);
    }
    for (const PulseConnection::Source &source : available) {
        if (source.description.contains(m_deviceText, Qt::CaseInsensitive)
            || QString::fromUtf8(source.name).contains(m_deviceText, Qt::CaseInsensitive))
            return pick(source);
    }
    QStringList names;
    for (const PulseConnection::Source &source : available)
        names << describe(source);
    return tr("No sound input matches \"%1\". Inputs: %2.")
        .arg(m_deviceText, names.isEmpty() ? tr("none") : names.join(QStringLiteral("; ")));
}

QString SoundCardCapture::startSource()
{
    m_retrying = false;
    m_retryDelayMs = FirstRetryDelayMs;
    m_interruption.clear();
    const QString error = connectInput();
    if (error.isEmpty())
        return {};
    return m_chosenName.isEmpty() ? tr("No sound input can be used. %1").arg(error)
                                  : tr("The sound input %1 could not be started. %2").arg(inputName(), error);
}

QString SoundCardCapture::connectInput()
{
    QString error;
    std::unique_ptr<PulseConnection> connection = PulseConnection::connectToServer(&error);
    if (!connection)
        return error;
    attach(std::move(connection));
    m_phase = Phase::Connecting;
    return {};
}

void SoundCardCapture::serverConnected()
{
    if (m_phase != Phase::Connecting)
        return;
    // An input chosen already is started at once; a retry first makes sure it is back.
    if (m_chosenName.isEmpty() || m_retrying) {
        m_phase = Phase::Listing;
        m_connection->listSources();
    } else {
        m_phase = Phase::Starting;
        m_connection->record(m_chosenName, SamplesPerSecond, ServerBufferSamples);
    }
}

void SoundCardCapture::inputsListed(const QList<PulseConnection::Source> &available)
{
    if (!m_movedTo.isEmpty()) {
        // The chosen input went away and the server moved the recording elsewhere: measuring that
        // other input (a laptop's built-in microphone) would be measuring the wrong thing.
        QString where = QString::fromUtf8(m_movedTo);
        for (const PulseConnection::Source &source : available) {
            if (source.name == m_movedTo)
                where = source.description;
        }
        loseInput(tr("The input %1 has gone and the sound server moved the recording to \"%2\", which is not measured.")
                      .arg(inputName(), where));
        return;
    }
    if (m_phase != Phase::Listing)
        return;
    if (m_retrying) {
        const bool there = std::any_of(available.begin(), available.end(), [this](const PulseConnection::Source &source) {
            return source.name == m_chosenName;
        });
        if (!there) {
            loseInput(tr("The input %1 is not there.").arg(inputName()));
            return;
        }
    } else if (const QString error = chooseInput(available); !error.isEmpty()) {
        failCapture(error);
        return;
    }
    m_phase = Phase::Starting;
    m_connection->record(m_chosenName, SamplesPerSecond, ServerBufferSamples);
}

void SoundCardCapture::recordingStarted()
{
    if (m_phase != Phase::Starting)
        return;
    m_phase = Phase::Recording;
    m_recording = true;
    m_lastSoundAt = bootNanoseconds();
    if (m_retrying) {
        // Resumed once sound arrives again; the time without it is found as lost then.
        m_retrying = false;
        return;
    }
    m_loss.reset();
    m_lastWatchAt = m_lastSoundAt;
    m_watchTimer.start(WatchIntervalMs + SoundSlackMs);
}

void SoundCardCapture::connectionFailed(const QString &reason)
{
    if (!IsCapturing())
        return;
    if (m_phase == Phase::Recording || m_retrying || !m_movedTo.isEmpty()) {
        loseInput(reason);
        return;
    }
    // Starting failed: as at any start, the capture ends with the reason.
    const QString message = m_chosenName.isEmpty()
        ? tr("No sound input can be used. %1").arg(reason)
        : tr("The sound input %1 could not be started. %2").arg(inputName(), reason);
    failCapture(message);
}

void SoundCardCapture::stopSource()
{
    m_watchTimer.stop();
    m_retryTimer.stop();
    m_interruption.clear();
    dropConnection();
}

void SoundCardCapture::closeSource()
{
    dropConnection();
    m_chosenName.clear();
    m_chosenDescription.clear();
}

qint64 SoundCardCapture::samplesInTransit() const
{
    if (!m_connection || !m_recording)
        return 0;
    // libpulse knows only what it has read from the server. The rest waits in the socket and the
    // server: between the reads of each second, and most of it after a stall. The clock says how
    // much that is. The server keeps no more than its buffer: anything beyond that is lost, not
    // on its way.
    const qint64 held = m_connection->samplesInTransit();
    const qint64 due = std::min<qint64>(m_loss.outstanding(bootNanoseconds()), ServerBufferSamples + held);
    return std::max(held, due);
}

void SoundCardCapture::attach(std::unique_ptr<PulseConnection> connection)
{
    dropConnection();
    m_connection = connection.release();
    m_connection->setParent(this);
    connect(m_connection, &PulseConnection::connected, this, &SoundCardCapture::serverConnected);
    connect(m_connection, &PulseConnection::sourcesListed, this, &SoundCardCapture::inputsListed);
    connect(m_connection, &PulseConnection::recordingStarted, this, &SoundCardCapture::recordingStarted);
    connect(m_connection, &PulseConnection::soundArrived, this, &SoundCardCapture::takeSound);
    connect(m_connection, &PulseConnection::soundDrained, this, &SoundCardCapture::soundDrained);
    connect(m_connection, &PulseConnection::failed, this, &SoundCardCapture::connectionFailed);
    connect(m_connection, &PulseConnection::moved, this, &SoundCardCapture::inputMoved);
}

void SoundCardCapture::dropConnection()
{
    m_recording = false;
    m_phase = Phase::None;
    m_movedTo.clear();
    if (!m_connection)
        return;
    // This may run inside one of the connection's own signals: its stream and server
    // connection end now, the object itself once that signal has returned.
    PulseConnection *connection = std::exchange(m_connection, nullptr);
    disconnect(connection, nullptr, this, nullptr);
    connection->shutDown();
    connection->deleteLater();
}

void SoundCardCapture::takeSound(const std::uint8_t *samples, qsizetype count, qint64 holeSamples)
{
    if (!m_recording || !IsCapturing())
        return;
    const qint64 now = bootNanoseconds();
    m_lastSoundAt = now;
    m_loss.received(now, count + holeSamples);
    if (!m_interruption.isEmpty()) {
        m_interruption.clear();
        m_retryDelayMs = FirstRetryDelayMs;
        emit inputResumed();
    }
    if (holeSamples > 0)
        emit samplesDropped(holeSamples);
    deliver(samples, count);
}

void SoundCardCapture::soundDrained()
{
    if (!m_recording || !IsCapturing())
        return;
    // While sound flows the watch runs from here, when all that was sent has arrived (any
    // earlier, the sound still in the server would look lost), and its timer, put back each
    // time, never fires: a wake-up of its own only comes when sound stops.
    watch(WatchIntervalMs + SoundSlackMs);
    if (!m_recording || !IsCapturing() || !m_connection)
        return;
    // Everything recorded until a moment ago has arrived, so the second being filled is
    // recorded once its missing samples have been; they come with the piece that ends then.
    const qint64 untilFullMs = (samplesUntilBufferFull() * 1000 + SamplesPerSecond - 1) / SamplesPerSecond;
    m_connection->restReading(int(untilFullMs) + ArrivalMarginMs);
}

void SoundCardCapture::inputMoved(const QByteArray &sourceName)
{
    if (sourceName == m_chosenName || !m_connection)
        return;
    // Nothing from the other input is measured from now on; its description is asked for, to
    // name it when the input is given up.
    m_recording = false;
    m_movedTo = sourceName;
    m_connection->listSources();
}

void SoundCardCapture::watch(int nextWatchMs)
{
    if (!IsCapturing())
        return;
    m_watchTimer.start(nextWatchMs);
    const qint64 now = bootNanoseconds();
    // A late tick means this process was held up (stopped, suspended, starved): the sound
    // waiting for it has not been read yet, so the input gets its full time again.
    if (now - m_lastWatchAt > 2 * WatchIntervalMs * NanosecondsPerMillisecond)
        m_lastSoundAt = now;
    m_lastWatchAt = now;

    if (const qint64 lost = m_loss.check(now))
        emit samplesDropped(lost);
    if (IsCapturing() && m_recording && now - m_lastSoundAt >= StallTimeoutMs * NanosecondsPerMillisecond)
        loseInput(tr("No sound has arrived from the input %1 for %2 s; the input or the sound server has stopped.")
                      .arg(inputName())
                      .arg(StallTimeoutMs / 1000));
}

void SoundCardCapture::loseInput(const QString &message)
{
    if (!IsCapturing())
        return;
    dropConnection();
    if (!m_recovering) {
        failCapture(message);
        return;
    }
    if (message != m_interruption) {
        m_interruption = message;
        emit inputInterrupted(message);
    }
    m_retryTimer.start(m_retryDelayMs);
    m_retryDelayMs = std::min(2 * m_retryDelayMs, LongestRetryDelayMs);
}

void SoundCardCapture::retry()
{
    if (!IsCapturing() || m_connection)
        return;
    m_retrying = true;
    if (const QString error = connectInput(); !error.isEmpty())
        loseInput(error);
}

QString SoundCardCapture::inputName() const
{
    return QStringLiteral("\"%1\"").arg(m_chosenDescription);
}
