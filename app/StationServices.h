#pragma once

#include "CaptureComponent.h"
#include "StationOptions.h"

#include <QObject>
#include <QString>

#include <memory>

class MeasurementSession;
class MetricsServer;
class MqttPublisher;
class PageServer;
class UploadSet;
class StationStatus;
class StationWatch;

// What the options ask the station to tell others, wired to one meter's session and watch:
// the MQTT client, the metrics server, the station's page and the public maps, sharing one
// StationStatus. With none asked for it does nothing, and makes no station id.
class StationServices : public QObject
{
    Q_OBJECT

public:
    // Makes the station id if needed, starts the metrics server and the page and sets the MQTT
    // client up; the page's history is read from `recordFile` ("" for none), for the runs of
    // `recordSource`. On failure returns nothing, with the reason in `error`.
    static std::unique_ptr<StationServices> create(const StationOptions &options, const StationWatch *watch,
                                                   const QString &recordFile,
                                                   CaptureComponent::SourceKind recordSource, QString *error);
    ~StationServices() override;

    // The public maps' uploaders, if any.
    const UploadSet *uploads() const { return m_uploads; }

    // Takes the readings of `session`; its watch must already follow it.
    void follow(const MeasurementSession *session);
    // Hands over what MQTT still has queued, says "offline" and disconnects (bounded wait).
    void finish();

signals:
    // Something to tell the user: the broker lost or back, a map refusing or sending again.
    void notice(const QString &message);

private:
    StationServices() = default;

    StationStatus *m_status = nullptr;
    MqttPublisher *m_mqtt = nullptr;
    MetricsServer *m_metrics = nullptr;
    PageServer *m_page = nullptr;
    UploadSet *m_uploads = nullptr;
    bool m_otherInputSaid = false;
};
