#include "StationServiceSet.h"

#include "CaptureComponent.h"
#include "MeasurementSession.h"
#include "MetricsServer.h"
#include "MqttPublisher.h"
#include "PageServer.h"
#include "RecordFigures.h"
#include "Recorder.h"
#include "StationId.h"
#include "StationStatus.h"
#include "StationWatch.h"
#include "UploadSet.h"

#include <QTimer>

StationServiceSet::StationServiceSet(const Parts &parts, QObject *parent)
    : StationServices(parent)
    , m_parts(parts)
    , m_settings(*parts.settings)
{
    if (m_settings.recordFile.isEmpty())
        return;
    MeasurementSession *session = m_parts.session;
    m_recorder = std::make_unique<Recorder>(m_settings.recordFile);
    m_recorder->follow(session);
    connect(m_recorder.get(), &Recorder::problem, this, &StationServices::recordProblem);
    connect(m_recorder.get(), &Recorder::resumed, this, &StationServices::recordResumed);
    // The record keeps every alarm and tube-health change as an event of its run.
    connect(m_parts.watch, &StationWatch::stateChanged, m_recorder.get(),
            [recorder = m_recorder.get()](const QString &kind, bool active, const QString &detail) {
                recorder->recordEvent(kind, (active ? QStringLiteral("raised: ") : QStringLiteral("cleared: "))
                                                + detail);
            });
    // Connected after the recorder follows the session, so that its run has begun.
    connect(session, &MeasurementSession::measurementStarted, this, &StationServiceSet::noteRun);

    // The background and the dose received of this input, from its own record.
    RecordFigures::Settings figures = m_settings.figures;
    figures.source = m_parts.capture->sourceKind();
    m_figures = std::make_unique<RecordFigures>(m_settings.recordFile, figures);
    connect(m_figures.get(), &RecordFigures::backgroundChanged, session,
            [session](const std::optional<NetRate::Counting> &background) { session->setBackground(background); });
    connect(m_figures.get(), &RecordFigures::doseTotalsChanged, m_parts.status,
            [status = m_parts.status, figures = m_figures.get()] { status->setDoseTotals(figures->doseTotals()); });
    m_figures->start();
}

StationServiceSet::~StationServiceSet() = default;

QString StationServiceSet::startPublishing()
{
    if (!m_settings.mqtt && !m_settings.metrics && !m_settings.web && m_settings.uploads.empty())
        return {};
    if (!m_settings.uploads.empty() && m_settings.recordFile.isEmpty())
        return QStringLiteral("The public maps are sent what the record holds: uploads need the record, not "
                              "--no-record.");
    StationStatus *status = m_parts.status;
    if (status->stationId().isEmpty()) {
        QString error;
        const QString stationId = StationId::loadOrCreate(&error);
        if (stationId.isEmpty())
            return error;
        status->setStationId(stationId);
    }
    if (m_settings.metrics && !m_metrics) {
        m_metrics = std::make_unique<MetricsServer>(status);
        connect(m_metrics.get(), &MetricsServer::notice, this, &StationServices::notice);
        // From the event loop, once whoever listens to notice() is connected.
        QTimer::singleShot(0, m_metrics.get(), [metrics = m_metrics.get(), settings = *m_settings.metrics] {
            metrics->listen(QHostAddress(settings.address.text()), settings.port);
        });
    }
    if (!m_settings.uploads.empty() && !m_uploads) {
        m_uploads = std::make_unique<UploadSet>(m_settings.uploads, status->stationId());
        // The maps' own menu in the window shows their state: their notices go to the log.
        connect(m_uploads.get(), &UploadSet::notice, this,
                [this](const QString &message) { emit notice(message, RetryBackoff::Notice::Info); });
        m_uploads->start(m_settings.recordFile);
        if (m_metrics)
            m_metrics->setUploads(m_uploads.get());
        connect(m_parts.session, &MeasurementSession::measurementStarted, this,
                &StationServiceSet::checkUploadedInput);
    }
    if (m_settings.web && !m_page) {
        m_page = std::make_unique<PageServer>(*m_settings.web, status, m_settings.recordFile, m_settings.recordSource);
        if (const UploadSet *uploads = m_uploads.get())
            m_page->setUploadsState([uploads] { return QJsonValue(uploads->stateJson()); });
        connect(m_page.get(), &PageServer::notice, this, &StationServices::notice);
        QTimer::singleShot(0, m_page.get(), [page = m_page.get()] { page->listen(); });
    }
    if (m_settings.mqtt && !m_mqtt) {
        m_mqtt = std::make_unique<MqttPublisher>(*m_settings.mqtt, status);
        connect(m_mqtt.get(), &MqttPublisher::notice, this, &StationServices::notice);
        const QString error = m_mqtt->start();
        if (!error.isEmpty())
            return error;
    }
    return {};
}

// Only the sound card measures the place: a replayed file or a simulated tube is never sent.
void StationServiceSet::checkUploadedInput()
{
    const SourceKind kind = m_parts.capture->sourceKind();
    if (kind == SourceKind::SoundCard || m_otherInputSaid)
        return;
    m_otherInputSaid = true;
    emit notice(QStringLiteral("The public maps are sent only what the sound card measures; this meter measures %1, "
                               "so nothing new is sent.")
                    .arg(QLatin1String(sourceKindName(kind))),
                RetryBackoff::Notice::Info);
}

void StationServiceSet::setRunNote(const QString &kind, const QString &detail)
{
    m_runNoteKind = kind;
    m_runNoteDetail = detail;
}

void StationServiceSet::noteRun()
{
    if (!m_runNoteKind.isEmpty())
        m_recorder->recordEvent(m_runNoteKind, m_runNoteDetail);
}

void StationServiceSet::finish()
{
    if (m_mqtt)
        m_mqtt->finish();
}

// The meta-object in this same object file, not in the library's shared one of every class's:
// a program that defines StationServices::make itself links nothing of this file.
#include "moc_StationServiceSet.cpp"
