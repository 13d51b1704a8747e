#pragma once

#include "StationServices.h"

#include <memory>

class MetricsServer;
class MqttPublisher;
class PageServer;

// The record and the publishers of one station: the Recorder and RecordFigures on the record
// file, the metrics server, the public maps' uploaders, the page and the MQTT client.
class StationServiceSet : public StationServices
{
    Q_OBJECT

public:
    // The record, when the settings name one, follows `parts.session` at once; nothing is
    // published before startPublishing().
    explicit StationServiceSet(const Parts &parts, QObject *parent = nullptr);
    ~StationServiceSet() override;

    Recorder *recorder() const override { return m_recorder.get(); }
    RecordFigures *figures() const override { return m_figures.get(); }
    const UploadSet *uploads() const override { return m_uploads.get(); }
    QString startPublishing() override;
    void setRunNote(const QString &kind, const QString &detail) override;
    void finish() override;

private:
    void noteRun();
    void checkUploadedInput();

    Parts m_parts;
    const StationSettings &m_settings;
    // Destroyed the other way round: the publishers before the record they read.
    std::unique_ptr<Recorder> m_recorder;
    std::unique_ptr<RecordFigures> m_figures;
    std::unique_ptr<MetricsServer> m_metrics;
    std::unique_ptr<UploadSet> m_uploads;
    std::unique_ptr<PageServer> m_page;
    std::unique_ptr<MqttPublisher> m_mqtt;
    QString m_runNoteKind;
    QString m_runNoteDetail;
    bool m_otherInputSaid = false;
};
