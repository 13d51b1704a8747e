#pragma once

#include "BoundedHttpServer.h"
#include "ListenAddress.h"
#include "StationApi.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class StationStatus;

// Serves the station's read-only page and its JSON API through a BoundedHttpServer, on
// 127.0.0.1 unless told otherwise: the page and its script, style and chart library (all built
// into the program, so the page loads nothing from elsewhere), /api/now, /api/status,
// /api/history, /api/runs, /api/uploads, and the live stream on /live, server-sent events that
// carry /api/status's object with every reading (and every few seconds while none arrives).
//
// A slow or idle browser never holds anyone up: every peer is held to the server's limits, and
// a live client that lets more than their queue's bound pile up unread is dropped.
class PageServer : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        ListenAddress address = ListenAddress::localHost();
        quint16 port = 0;
    };

    // While no reading arrives, the stream still says so this often.
    static constexpr int idleMessageMilliseconds = 2000;

    // The uploads' state for /api/uploads; none: an empty list.
    using UploadsState = std::function<QJsonValue()>;

    PageServer(Settings settings, const StationStatus *status, QString recordPath,
               SourceKind recordSource, QObject *parent = nullptr);

    // Starts listening, now or, when it cannot (the port taken, an address not yet this
    // machine's), as soon as it can; notice() says why meanwhile.
    void listen();
    quint16 port() const { return m_server.serverPort(); }
    StationApi &api() { return m_api; }
    void setUploadsState(UploadsState state) { m_uploadsState = std::move(state); }
    int liveClientCount() const { return m_server.streamCount(QStringLiteral("/live")); }

signals:
    void notice(const QString &message, RetryBackoff::Notice kind);

private:
    HttpResponse page(const HttpRequest &request) const;
    QByteArray liveEvent() const;
    void broadcast();

    Settings m_settings;
    StationApi m_api;
    UploadsState m_uploadsState;
    BoundedHttpServer m_server;
    QTimer m_idle;
};
