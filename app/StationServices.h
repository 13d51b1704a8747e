#pragma once

#include "StationOptions.h"

#include <QObject>
#include <QString>

#include <memory>

class MeasurementSession;
class MetricsServer;
class MqttPublisher;
class RecordFigures;
class StationStatus;
class StationWatch;

// What the options ask the station to tell others, wired to one meter's session and watch:
// the MQTT client and the metrics server, sharing one StationStatus. With neither asked for it
// does nothing, and makes no station id.
class StationServices : public QObject
{
    Q_OBJECT

public:
    // Makes the station id if needed, starts the metrics server and sets the MQTT client up;
    // on failure returns nothing, with the reason in `error`.
    static std::unique_ptr<StationServices> create(const StationOptions &options, const StationWatch *watch,
                                                   QString *error);
    ~StationServices() override;

    // Takes the readings of `session`; its watch must already follow it.
    void follow(const MeasurementSession *session);
    // Publishes the dose received as `figures` reads it from the record.
    void follow(const RecordFigures *figures);
    // Hands over what MQTT still has queued, says "offline" and disconnects (bounded wait).
    void finish();

signals:
    // Something to tell the user: the broker lost or back.
    void notice(const QString &message);

private:
    StationServices() = default;

    StationStatus *m_status = nullptr;
    MqttPublisher *m_mqtt = nullptr;
    MetricsServer *m_metrics = nullptr;
};
