#include "SoundCardCapture.h"

#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>

#include <utility>

namespace {
constexpr int StallCheckIntervalMs = 1000;

QAudioFormat captureFormat()
{
    QAudioFormat format;
    format.setSampleRate(BufferedCapture::SamplesPerSecond);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::UInt8);
    return format;
}

QString errorText(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return QStringLiteral("it could not be opened");
    case QAudio::IOError:
        return QStringLiteral("reading from it failed");
    case QAudio::UnderrunError:
        return QStringLiteral("it stopped delivering sound");
    case QAudio::FatalError:
        return QStringLiteral("it or the sound server failed");
    case QAudio::NoError:
        break;
    }
    return QStringLiteral("it stopped unexpectedly");
}

QString describe(const QAudioDevice &device)
{
    return QStringLiteral("%1  [%2]").arg(device.description(), QString::fromUtf8(device.id()));
}
}

SoundCardCapture::SoundCardCapture(const QString &deviceText, QObject *parent)
    : BufferedCapture(Pacing::Pushed, parent)
    , m_deviceText(deviceText)
{
    m_stallTimer.setInterval(StallCheckIntervalMs);
    connect(&m_stallTimer, &QTimer::timeout, this, &SoundCardCapture::checkStalled);
}

SoundCardCapture::~SoundCardCapture()
{
    if (m_source) {
        disconnect(m_source, nullptr, this, nullptr);
        m_source->stop();
    }
}

QStringList SoundCardCapture::inputDescriptions()
{
    const QAudioDevice defaultInput = QMediaDevices::defaultAudioInput();
    QStringList lines;
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        QString line = describe(device);
        if (device == defaultInput)
            line += QStringLiteral(" (default)");
        lines << line;
    }
    return lines;
}

QString SoundCardCapture::sourceLabel() const
{
    return {};
}

QString SoundCardCapture::deviceDescription() const
{
    return m_device.isNull() ? QString() : m_device.description();
}

QString SoundCardCapture::openSource()
{
    m_device = {};
    if (m_deviceText.isEmpty()) {
        m_device = QMediaDevices::defaultAudioInput();
        if (m_device.isNull())
            return QStringLiteral("No sound input device was found (is the sound server running?).");
    } else {
        const QList<QAudioDevice> inputs = QMediaDevices::audioInputs();
        for (const QAudioDevice &device : inputs) {
            if (device.description().contains(m_deviceText, Qt::CaseInsensitive)
                || QString::fromUtf8(device.id()).contains(m_deviceText, Qt::CaseInsensitive)) {
                m_device = device;
                break;
            }
        }
        if (m_device.isNull()) {
            QStringList names;
            for (const QAudioDevice &device : inputs)
                names << describe(device);
            return QStringLiteral("No sound input matches \"%1\". Inputs: %2.")
                .arg(m_deviceText, names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral("; ")));
        }
    }
    return {};
}

QString SoundCardCapture::startSource()
{
    ++m_generation;
    const quint64 generation = m_generation;
    // The sound server converts to this format when the hardware differs, even where
    // isFormatSupported() says otherwise, so no fallback format is tried.
    m_source = new QAudioSource(m_device, captureFormat(), this);
    // Queued so that a failure is handled outside the audio source's own signal.
    connect(m_source, &QAudioSource::stateChanged, this,
            [this, generation](QAudio::State) { checkSourceState(generation); }, Qt::QueuedConnection);
    m_io = m_source->start();
    m_sourceFailed = !m_io || m_source->error() != QAudio::NoError;
    if (m_sourceFailed)
        return QStringLiteral("The sound input %1 could not be started: %2.")
            .arg(inputName(), errorText(m_source->error() == QAudio::NoError ? QAudio::OpenError : m_source->error()));
    connect(m_io, &QIODevice::readyRead, this, &SoundCardCapture::readAvailable);
    m_sinceLastSound.start();
    m_stallTimer.start();
    return {};
}

void SoundCardCapture::stopSource()
{
    ++m_generation;
    m_stallTimer.stop();
    if (m_io) {
        disconnect(m_io, nullptr, this, nullptr);
        m_io = nullptr;
    }
    if (m_source && std::exchange(m_sourceFailed, false)) {
        // A few kilobytes kept for the rest of the run buy a process that does not crash.
        QAudioSource *source = std::exchange(m_source, nullptr);
        disconnect(source, nullptr, this, nullptr);
        source->setParent(nullptr);
    } else if (m_source) {
        // Stopping may be requested from a BufferDone handler running inside the source's
        // readyRead; the source is stopped and deleted once that call has unwound.
        QAudioSource *source = std::exchange(m_source, nullptr);
        disconnect(source, nullptr, this, nullptr);
        QMetaObject::invokeMethod(source, [source] {
            source->stop();
            source->deleteLater();
        }, Qt::QueuedConnection);
    }
}

void SoundCardCapture::closeSource()
{
    m_device = {};
}

void SoundCardCapture::readAvailable()
{
    if (!m_io)
        return;
    const QByteArray sound = m_io->readAll();
    if (sound.isEmpty())
        return;
    m_sinceLastSound.restart();
    deliver(reinterpret_cast<const std::uint8_t *>(sound.constData()), sound.size());
}

void SoundCardCapture::checkSourceState(quint64 generation)
{
    if (generation != m_generation || !m_source || !IsCapturing())
        return;
    if (m_source->state() == QAudio::StoppedState) {
        m_sourceFailed = true;
        failCapture(QStringLiteral("The sound input %1 stopped: %2.").arg(inputName(), errorText(m_source->error())));
    }
}

void SoundCardCapture::checkStalled()
{
    if (!IsCapturing() || m_sinceLastSound.elapsed() < StallTimeoutMs)
        return;
    m_sourceFailed = true;
    failCapture(QStringLiteral("No sound has arrived from the input %1 for %2 s; the input or the sound server has stopped.")
                    .arg(inputName())
                    .arg(StallTimeoutMs / 1000));
}

QString SoundCardCapture::inputName() const
{
    return QStringLiteral("\"%1\"").arg(m_device.description());
}
