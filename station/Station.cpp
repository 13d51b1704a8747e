#include "Station.h"

#include "FileReplayCapture.h"
#include "MetricsServer.h"
#include "PageServer.h"
#include "RecordFigures.h"
#include "Recorder.h"
#include "SimulatedTubeCapture.h"
#include "SoundCardCapture.h"
#include "StationId.h"
#include "StationStatus.h"
#include "UploadSet.h"

#include <QLocale>
#include <QTimer>

std::unique_ptr<CaptureComponent> Station::createCapture(const StationSettings::Input &input, QString *error)
{
    switch (input.kind) {
    case SourceKind::Replay: {
        auto replay = std::make_unique<FileReplayCapture>(input.replayFile, input.fast);
        if (!replay->openError().isEmpty()) {
            *error = replay->openError();
            return nullptr;
        }
        return replay;
    }
    case SourceKind::Simulation:
        return std::make_unique<SimulatedTubeCapture>(input.simulatedCountsPerMinute, input.seed, input.fast);
    case SourceKind::SoundCard:
        break;
    }
    auto soundCard = std::make_unique<SoundCardCapture>(input.device);
    soundCard->setRecovering(input.recovering);
    return soundCard;
}

std::unique_ptr<Station> Station::create(const StationSettings &settings, QString *error)
{
    std::unique_ptr<CaptureComponent> capture = createCapture(settings.input, error);
    if (!capture)
        return nullptr;
    auto station = std::make_unique<Station>(std::move(capture), settings);
    *error = station->startPublishing();
    if (!error->isEmpty())
        return nullptr;
    return station;
}

Station::Station(std::unique_ptr<CaptureComponent> capture, const StationSettings &settings, QObject *parent)
    : Station(*capture, settings, parent)
{
    m_ownedCapture = std::move(capture);
}

Station::Station(CaptureComponent &capture, const StationSettings &settings, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_capture(&capture)
{
    m_session = std::make_unique<MeasurementSession>(
        m_capture, NumberText(QLocale::system().decimalPoint().toStdString()),
        [this] { return m_readInputs ? m_readInputs() : MeasurementSession::Inputs(); });
    m_watch = std::make_unique<StationWatch>();
    m_watch->setSettings(m_settings.alarms);
    m_status = std::make_unique<StationStatus>(m_settings.stationId, m_watch.get());
    m_status->followMeasuring(m_session.get());

    // Each Start judges the alarms afresh; each reading is judged before anyone is given it.
    connect(m_session.get(), &MeasurementSession::measurementStarted, m_watch.get(), &StationWatch::reset);
    connect(m_session.get(), &MeasurementSession::readingReady, this, &Station::judge);

    if (!m_settings.recordFile.isEmpty()) {
        m_recorder = std::make_unique<Recorder>(m_settings.recordFile);
        m_recorder->follow(m_session.get());
        connect(m_recorder.get(), &Recorder::problem, this, &Station::recordProblem);
        connect(m_recorder.get(), &Recorder::resumed, this, &Station::recordResumed);
        // The record keeps every alarm and tube-health change as an event of its run.
        connect(m_watch.get(), &StationWatch::stateChanged, m_recorder.get(),
                [recorder = m_recorder.get()](const QString &kind, bool active, const QString &detail) {
                    recorder->recordEvent(kind, (active ? QStringLiteral("raised: ") : QStringLiteral("cleared: "))
                                                    + detail);
                });
        // Connected after the recorder follows the session, so that its run has begun.
        connect(m_session.get(), &MeasurementSession::measurementStarted, this, &Station::noteRun);

        // The background and the dose received of this input, from its own record.
        RecordFigures::Settings figures = m_settings.figures;
        figures.source = m_capture->sourceKind();
        m_figures = std::make_unique<RecordFigures>(m_settings.recordFile, figures);
        connect(m_figures.get(), &RecordFigures::backgroundChanged, m_session.get(),
                [session = m_session.get()](const std::optional<NetRate::Counting> &background) {
                    session->setBackground(background);
                });
        connect(m_figures.get(), &RecordFigures::doseTotalsChanged, m_status.get(),
                [status = m_status.get(), figures = m_figures.get()] { status->setDoseTotals(figures->doseTotals()); });
        m_figures->start();
    }
    m_intervals = std::make_unique<IntervalListener>();
    m_intervals->follow(m_session.get());
}

Station::~Station()
{
    shutDown();
}

void Station::setInputReader(MeasurementSession::InputReader reader)
{
    m_readInputs = std::move(reader);
}

QString Station::startPublishing()
{
    if (!m_settings.mqtt && !m_settings.metrics && !m_settings.web && m_settings.uploads.empty())
        return {};
    if (!m_settings.uploads.empty() && m_settings.recordFile.isEmpty())
        return QStringLiteral("The public maps are sent what the record holds: uploads need the record, not "
                              "--no-record.");
    if (m_status->stationId().isEmpty()) {
        QString error;
        const QString stationId = StationId::loadOrCreate(&error);
        if (stationId.isEmpty())
            return error;
        m_status->setStationId(stationId);
    }
    if (m_settings.metrics && !m_metrics) {
        m_metrics = std::make_unique<MetricsServer>(m_status.get());
        connect(m_metrics.get(), &MetricsServer::notice, this, &Station::notice);
        // From the event loop, once whoever listens to notice() is connected.
        QTimer::singleShot(0, m_metrics.get(), [metrics = m_metrics.get(), settings = *m_settings.metrics] {
            metrics->listen(settings.address, settings.port);
        });
    }
    if (!m_settings.uploads.empty() && !m_uploads) {
        m_uploads = std::make_unique<UploadSet>(m_settings.uploads, m_status->stationId());
        // The maps' own menu in the window shows their state: their notices go to the log.
        connect(m_uploads.get(), &UploadSet::notice, this,
                [this](const QString &message) { emit notice(message, RetryBackoff::Notice::Info); });
        m_uploads->start(m_settings.recordFile);
        if (m_metrics)
            m_metrics->setUploads(m_uploads.get());
        connect(m_session.get(), &MeasurementSession::measurementStarted, this, &Station::checkUploadedInput);
    }
    if (m_settings.web && !m_page) {
        m_page = std::make_unique<PageServer>(*m_settings.web, m_status.get(), m_settings.recordFile,
                                              m_settings.recordSource);
        if (const UploadSet *uploads = m_uploads.get())
            m_page->setUploadsState([uploads] { return QJsonValue(uploads->stateJson()); });
        connect(m_page.get(), &PageServer::notice, this, &Station::notice);
        QTimer::singleShot(0, m_page.get(), [page = m_page.get()] { page->listen(); });
    }
    if (m_settings.mqtt && !m_mqtt) {
        m_mqtt = std::make_unique<MqttPublisher>(*m_settings.mqtt, m_status.get());
        connect(m_mqtt.get(), &MqttPublisher::notice, this, &Station::notice);
        const QString error = m_mqtt->start();
        if (!error.isEmpty())
            return error;
    }
    return {};
}

// Only the sound card measures the place: a replayed file or a simulated tube is never sent.
void Station::checkUploadedInput()
{
    if (m_capture->sourceKind() == SourceKind::SoundCard || m_otherInputSaid)
        return;
    m_otherInputSaid = true;
    emit notice(QStringLiteral("The public maps are sent only what the sound card measures; this meter measures %1, "
                               "so nothing new is sent.")
                    .arg(QLatin1String(sourceKindName(m_capture->sourceKind()))),
                RetryBackoff::Notice::Info);
}

void Station::setRunNote(const QString &kind, const QString &detail)
{
    m_runNoteKind = kind;
    m_runNoteDetail = detail;
}

void Station::noteRun()
{
    if (!m_runNoteKind.isEmpty())
        m_recorder->recordEvent(m_runNoteKind, m_runNoteDetail);
}

void Station::judge(const Reading &reading)
{
    m_watch->take(reading);
    const StationWatch::Verdict verdict = m_watch->verdict();
    m_status->take(reading, verdict);
    emit readingJudged(reading, verdict);
}

void Station::shutDown()
{
    m_session->shutDown();
}

void Station::finish()
{
    if (m_mqtt)
        m_mqtt->finish();
}
