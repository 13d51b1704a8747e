#pragma once

#include "HttpConnection.h"
#include "HttpLimits.h"
#include "HttpRequest.h"
#include "HttpResponse.h"
#include "RetryBackoff.h"

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <functional>

// The HTTP/1.1 server of the station's pages (the metrics, the web page), on the program's
// event loop: GET routes, which HEAD is answered from, and event streams, with every peer held
// to HttpLimits. Listening, and accepting after the system refused a connection (no file
// descriptor left), are tried again with a backoff until they work, each new reason said once.
class BoundedHttpServer : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    // `serviceName` starts every notice ("Metrics", "Web page").
    explicit BoundedHttpServer(QString serviceName, HttpLimits limits = {}, QObject *parent = nullptr);

    // Answers GET and HEAD on `path` with `handler`; any other method there gets 405.
    void get(const QString &path, Handler handler);
    // Serves an event stream on `path`: a GET is answered with `contentType` and `greeting()`,
    // and the connection then carries whatever broadcast() sends to the path.
    void stream(const QString &path, const QByteArray &contentType, std::function<QByteArray()> greeting = {});
    // Sends `bytes` to every open stream of `path`.
    void broadcast(const QString &path, const QByteArray &bytes);

    // Listens on `address` and `port`, now or, when it cannot, as soon as it can.
    void listen(const QHostAddress &address, quint16 port);
    bool isListening() const { return m_listener.isListening(); }
    quint16 serverPort() const { return m_listener.serverPort(); }
    const HttpLimits &limits() const { return m_limits; }
    int connectionCount() const { return int(m_connections.size()); }
    // The streams of `path` open now.
    int streamCount(const QString &path) const;
    // Where it listens, for notices: "127.0.0.1 port 9464".
    QString where() const;

signals:
    // Something to tell the user: it cannot listen or accept, or it can again.
    void notice(const QString &message, RetryBackoff::Notice kind);

private:
    struct Route
    {
        Handler handler;
        bool stream = false;
        QByteArray contentType;
        std::function<QByteArray()> greeting;
    };

    void tryListen();
    void onPendingConnections();
    void onAcceptError(QAbstractSocket::SocketError error);
    void acceptAgain();
    HttpConnection::Answer dispatch(const HttpRequest &request) const;
    void onFinished(HttpConnection *connection);

    QString m_serviceName;
    HttpLimits m_limits;
    QTcpServer m_listener;
    RetryBackoff m_retry;
    QHostAddress m_address;
    quint16 m_port = 0;
    QHash<QString, Route> m_routes;
    QList<HttpConnection *> m_connections;
    QHash<QHostAddress, int> m_perPeer;
};
