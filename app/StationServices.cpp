#include "StationServices.h"

#include "MeasurementSession.h"
#include "MetricsServer.h"
#include "MqttPublisher.h"
#include "PageServer.h"
#include "StationId.h"
#include "StationStatus.h"

std::unique_ptr<StationServices> StationServices::create(const StationOptions &options, const StationWatch *watch,
                                                         const QString &recordFile,
                                                         CaptureComponent::SourceKind recordSource, QString *error)
{
    std::unique_ptr<StationServices> services(new StationServices);
    if (!options.mqtt && !options.metrics && !options.web)
        return services;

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
    if (options.web) {
        services->m_page = new PageServer(*options.web, services->m_status, recordFile, recordSource, services.get());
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
}

void StationServices::finish()
{
    if (m_mqtt)
        m_mqtt->finish();
}
