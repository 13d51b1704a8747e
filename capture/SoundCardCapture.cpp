#include "SoundCardCapture.h"

#include <algorithm>
#include <ctime>
#include <utility>

namespace {

constexpr int WatchIntervalMs = 1000;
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
    m_watchTimer.setInterval(WatchIntervalMs);
    connect(&m_watchTimer, &QTimer::timeout, this, &SoundCardCapture::watch);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &SoundCardCapture::retry);
}

SoundCardCapture::~SoundCardCapture()
{
    dropConnection();
}

QList<PulseConnection::Source> SoundCardCapture::inputs(QString *error)
{
    const std::unique_ptr<PulseConnection> connection = PulseConnection::open(error);
    return connection ? connection->sources(error) : QList<PulseConnection::Source>();
}

QStringList SoundCardCapture::inputDescriptions(QString *error)
{
    QStringList lines;
    for (const PulseConnection::Source &source : inputs(error))
        lines << describe(source) + (source.isDefault ? QStringLiteral(" (default)") : QString());
    return lines;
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
    QString error;
    std::unique_ptr<PulseConnection> connection = PulseConnection::open(&error);
    if (!connection)
        return tr("No sound input can be used. %1").arg(error);
    const QList<PulseConnection::Source> available = connection->sources(&error);
    if (!error.isEmpty())
        return tr("No sound input can be used. %1").arg(error);
    error = chooseInput(available);
    if (!error.isEmpty())
        return error;
    attach(std::move(connection));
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
    QString error;
    if (!m_connection) {
        // Started again after a stop, on the same open device: a fresh connection.
        std::unique_ptr<PulseConnection> connection = PulseConnection::open(&error);
        if (!connection)
            return tr("The sound input %1 could not be started. %2").arg(inputName(), error);
        attach(std::move(connection));
    }
    error = m_connection->record(m_chosenName, SamplesPerSecond, ServerBufferSamples);
    if (!error.isEmpty()) {
        dropConnection();
        return tr("The sound input %1 could not be started. %2").arg(inputName(), error);
    }
    m_recording = true;
    m_loss.reset();
    m_lastWatchAt = m_lastSoundAt = bootNanoseconds();
    m_retryDelayMs = FirstRetryDelayMs;
    m_interruption.clear();
    m_watchTimer.start();
    return {};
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
    return m_connection ? m_connection->samplesInTransit() : 0;
}

void SoundCardCapture::attach(std::unique_ptr<PulseConnection> connection)
{
    dropConnection();
    m_connection = connection.release();
    m_connection->setParent(this);
    connect(m_connection, &PulseConnection::soundArrived, this, &SoundCardCapture::takeSound);
    connect(m_connection, &PulseConnection::failed, this, &SoundCardCapture::loseInput);
    connect(m_connection, &PulseConnection::moved, this, &SoundCardCapture::inputMoved);
}

void SoundCardCapture::dropConnection()
{
    m_recording = false;
    if (!m_connection)
        return;
    // This may run inside one of the connection's own signals: its stream and server
    // connection end now, the object itself once that signal has returned.
    PulseConnection *connection = std::exchange(m_connection, nullptr);
    disconnect(connection, nullptr, this, nullptr);
    connection->shutDown();
    connection->deleteLater();
}

void SoundCardCapture::takeSound(const QByteArray &samples, qint64 holeSamples)
{
    if (!m_recording || !IsCapturing())
        return;
    const qint64 now = bootNanoseconds();
    m_lastSoundAt = now;
    m_loss.received(now, samples.size() + holeSamples);
    if (!m_interruption.isEmpty()) {
        m_interruption.clear();
        m_retryDelayMs = FirstRetryDelayMs;
        emit inputResumed();
    }
    if (holeSamples > 0)
        emit samplesDropped(holeSamples);
    deliver(reinterpret_cast<const std::uint8_t *>(samples.constData()), samples.size());
}

void SoundCardCapture::inputMoved(const QByteArray &sourceName)
{
    if (sourceName == m_chosenName)
        return;
    // The chosen input went away and the server moved the recording elsewhere: measuring that
    // other input (a laptop's built-in microphone) would be measuring the wrong thing.
    QString error;
    QString where = QString::fromUtf8(sourceName);
    for (const PulseConnection::Source &source : m_connection ? m_connection->sources(&error) : QList<PulseConnection::Source>()) {
        if (source.name == sourceName)
            where = source.description;
    }
    loseInput(tr("The input %1 has gone and the sound server moved the recording to \"%2\", which is not measured.")
                  .arg(inputName(), where));
}

void SoundCardCapture::watch()
{
    if (!IsCapturing())
        return;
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
    QString error;
    std::unique_ptr<PulseConnection> connection = PulseConnection::open(&error);
    if (connection) {
        const QList<PulseConnection::Source> available = connection->sources(&error);
        const bool there = std::any_of(available.begin(), available.end(),
                                       [this](const PulseConnection::Source &source) { return source.name == m_chosenName; });
        if (error.isEmpty() && !there)
            error = tr("The input %1 is not there.").arg(inputName());
        if (error.isEmpty())
            error = connection->record(m_chosenName, SamplesPerSecond, ServerBufferSamples);
    }
    if (!error.isEmpty()) {
        loseInput(error);
        return;
    }
    attach(std::move(connection));
    m_recording = true;
    m_lastSoundAt = bootNanoseconds();
}

QString SoundCardCapture::inputName() const
{
    return QStringLiteral("\"%1\"").arg(m_chosenDescription);
}
