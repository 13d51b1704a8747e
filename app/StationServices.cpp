#include "StationServices.h"

#include "MeasurementSession.h"
#include "MetricsServer.h"
#include "MqttPublisher.h"
#include "StationId.h"
#include "StationStatus.h"

#include <QTimer>

std::unique_ptr<StationServices> StationServices::create(const StationOptions &options, const StationWatch *watch,
                                                         QString *error)
{
    std::unique_ptr<StationServices> services(new StationServices);
    if (!options.mqtt && !options.metrics)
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
        connect(services->m_metrics, &MetricsServer::notice, services.get(), &StationServices::notice);
        // From the event loop, once whoever listens to notice() is connected.
        QTimer::singleShot(0, services->m_metrics, [metrics = services->m_metrics, settings = *options.metrics] {
            metrics->listen(settings.address, settings.port);
        });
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
