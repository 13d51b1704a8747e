#include "StationServices.h"

#include "MeasurementSession.h"
#include "MetricsServer.h"
#include "MqttPublisher.h"
#include "PageServer.h"
#include "StationId.h"
#include "StationStatus.h"
#include "UploadSet.h"

std::unique_ptr<StationServices> StationServices::create(const StationOptions &options, const StationWatch *watch,
                                                         const QString &recordFile,
                                                         CaptureComponent::SourceKind recordSource, QString *error)
{
    std::unique_ptr<StationServices> services(new StationServices);
    if (!options.mqtt && !options.metrics && !options.web && options.uploads.empty())
        return services;
    if (!options.uploads.empty() && recordFile.isEmpty()) {
        *error = QStringLiteral("The public maps are sent what the record holds: uploads need the record, not "
                                "--no-record.");
        return nullptr;
    }

    QString stationId = options.stationId;
    if (stationId.isEmpty()) {
        stationId = StationId::loadOrCreate(error);
        if (stationId.isEmpty())
            return nullptr;
    }
    services->m_status = new StationStatus(stationId, watch, services.get());
    if (options.metrics) {
        services->m_metrics = new MetricsServer(services->m_status, services.get());
        *error = services->m_metrics->listen(options.metrics->address, options.metrics->port);
        if (!error->isEmpty())
            return nullptr;
    }
    if (!options.uploads.empty()) {
        services->m_uploads = new UploadSet(options.uploads, stationId, services.get());
        connect(services->m_uploads, &UploadSet::notice, services.get(), &StationServices::notice);
        services->m_uploads->start(recordFile);
        if (services->m_metrics)
            services->m_metrics->setUploads(services->m_uploads);
    }
    if (options.web) {
        services->m_page = new PageServer(*options.web, services->m_status, recordFile, recordSource, services.get());
        if (const UploadSet *uploads = services->m_uploads)
            services->m_page->setUploadsState([uploads] { return QJsonValue(uploads->stateJson()); });
        *error = services->m_page->listen();
        if (!error->isEmpty())
            return nullptr;
    }
    if (options.mqtt) {
        services->m_mqtt = new MqttPublisher(*options.mqtt, services->m_status, services.get());
        connect(services->m_mqtt, &MqttPublisher::notice, services.get(), &StationServices::notice);
        *error = services->m_mqtt->start();
        if (!error->isEmpty())
            return nullptr;
    }
    return services;
}

StationServices::~StationServices() = default;

void StationServices::follow(const MeasurementSession *session)
{
    if (m_status)
        m_status->follow(session);
    if (!m_uploads)
        return;
    // Only the sound card measures the place: a replayed file or a simulated tube is never sent.
    connect(session, &MeasurementSession::measurementStarted, this, [this, session] {
        if (session->capture()->sourceKind() != CaptureComponent::SourceKind::SoundCard && !m_otherInputSaid) {
            m_otherInputSaid = true;
            emit notice(QStringLiteral("The public maps are sent only what the sound card measures; this meter "
                                       "measures %1, so nothing new is sent.")
                            .arg(CaptureComponent::sourceKindName(session->capture()->sourceKind())));
        }
    });
}

void StationServices::finish()
{
    if (m_mqtt)
        m_mqtt->finish();
}
