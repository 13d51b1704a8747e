#include "StationServices.h"

#include "MeasurementSession.h"
#include "MetricsServer.h"
#include "MqttPublisher.h"
#include "RecordFigures.h"
#include "StationId.h"
#include "StationStatus.h"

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
        *error = services->m_metrics->listen(options.metrics->address, options.metrics->port);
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

void StationServices::follow(const RecordFigures *figures)
{
    if (!m_status)
        return;
    connect(figures, &RecordFigures::doseTotalsChanged, m_status,
            [status = m_status, figures] { status->setDoseTotals(figures->doseTotals()); });
    m_status->setDoseTotals(figures->doseTotals());
}

void StationServices::finish()
{
    if (m_mqtt)
        m_mqtt->finish();
}
