#pragma once

#include "StationApi.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QHttpServerRequest;
class QHttpServerResponse;
class QWebSocket;
class StationStatus;

// Serves the station's read-only page and its JSON API through Qt HttpServer, on 127.0.0.1
// unless told otherwise: the page and its script, style and chart library (all built into the
// program, so the page loads nothing from elsewhere), /api/now, /api/status, /api/history,
// /api/runs, /api/uploads, and the live stream on /live, a WebSocket that gets /api/status's
// object with every reading (and every few seconds while none arrives).
//
// A slow or idle browser never holds anyone up: everything is sent without waiting, a live
// client that lets more than mostQueuedBytes pile up unread is dropped, and at most
// mostLiveClients follow the stream at once.
class PageServer : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QHostAddress address{QHostAddress::LocalHost};
        quint16 port = 0;
    };

    static constexpr int mostLiveClients = 64;
    static constexpr qint64 mostQueuedBytes = 1 << 20;
    // What a live client may send us (it is told everything and needs to say nothing).
    static constexpr qint64 mostIncomingBytes = 1024;
    // While no reading arrives, the stream still says so this often.
    static constexpr int idleMessageMilliseconds = 2000;

    // The uploads' state for /api/uploads; none: an empty list.
    using UploadsState = std::function<QJsonValue()>;

    PageServer(Settings settings, const StationStatus *status, QString recordPath,
               SourceKind recordSource, QObject *parent = nullptr);
    ~PageServer() override;

    // Starts listening; returns why it cannot (the port taken, no such address), or an empty text.
    QString listen();
    quint16 port() const { return m_port; }
    StationApi &api() { return m_api; }
    void setUploadsState(UploadsState state) { m_uploadsState = std::move(state); }
    int liveClientCount() const { return int(m_live.size()); }

private:
    QHttpServerResponse page(const QHttpServerRequest &request) const;
    void onWebSocket();
    void broadcast();
    void send(QWebSocket *client, const QByteArray &message);

    Settings m_settings;
    StationApi m_api;
    UploadsState m_uploadsState;
    QHttpServer m_server;
    quint16 m_port = 0;
    QList<QWebSocket *> m_live;
    QTimer m_idle;
};
