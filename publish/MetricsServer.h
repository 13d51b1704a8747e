#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <QString>

class StationStatus;
class UploadSet;

// Serves the station's state as Prometheus metrics on /metrics, in the text exposition format
// (version 0.0.4), through Qt HttpServer; on 127.0.0.1 unless told otherwise.
class MetricsServer : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *contentType = "text/plain; version=0.0.4; charset=utf-8";

    MetricsServer(const StationStatus *status, QObject *parent = nullptr);

    // Starts listening; returns why it cannot (the port taken, no such address), or an empty text.
    QString listen(const QHostAddress &address, quint16 port);

    // Adds each public map's queue and state to the page.
    void setUploads(const UploadSet *uploads) { m_uploads = uploads; }

    // The page: every metric with its HELP and TYPE lines.
    QByteArray metricsText() const;

private:
    const StationStatus *m_status;
    const UploadSet *m_uploads = nullptr;
    QHttpServer m_server;
};
