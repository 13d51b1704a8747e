#pragma once

#include "BoundedHttpServer.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

class StationStatus;
class UploadSet;

// Serves the station's state as Prometheus metrics on /metrics, in the text exposition format
// (version 0.0.4), through a BoundedHttpServer; on 127.0.0.1 unless told otherwise.
class MetricsServer : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *contentType = "text/plain; version=0.0.4; charset=utf-8";

    MetricsServer(const StationStatus *status, QObject *parent = nullptr);

    // Starts listening, now or, when it cannot (the port taken, an address not yet this
    // machine's), as soon as it can; notice() says why meanwhile.
    void listen(const QHostAddress &address, quint16 port);
    const BoundedHttpServer &server() const { return m_server; }

    // Adds each public map's queue and state to the page.
    void setUploads(const UploadSet *uploads) { m_uploads = uploads; }

    // The page: every metric with its HELP and TYPE lines.
    QByteArray metricsText() const;

signals:
    void notice(const QString &message, RetryBackoff::Notice kind);

private:
    const StationStatus *m_status;
    const UploadSet *m_uploads = nullptr;
    BoundedHttpServer m_server;
};
