#include "BoundedHttpServer.h"

#include <QTcpSocket>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

BoundedHttpServer::BoundedHttpServer(QString serviceName, HttpLimits limits, QObject *parent)
    : QObject(parent)
    , m_serviceName(std::move(serviceName))
    , m_limits(limits)
{
    connect(&m_listener, &QTcpServer::pendingConnectionAvailable, this, &BoundedHttpServer::onPendingConnections);
    connect(&m_listener, &QTcpServer::acceptError, this, &BoundedHttpServer::onAcceptError);
    connect(&m_retry, &RetryBackoff::attempt, this, [this] {
        if (m_listener.isListening())
            acceptAgain();
        else
            tryListen();
    });
}

void BoundedHttpServer::get(const QString &path, Handler handler)
{
    m_routes.insert(path, Route{std::move(handler), false, {}, {}});
}

void BoundedHttpServer::stream(const QString &path, const QByteArray &contentType, std::function<QByteArray()> greeting)
{
    m_routes.insert(path, Route{{}, true, contentType, std::move(greeting)});
}

void BoundedHttpServer::broadcast(const QString &path, const QByteArray &bytes)
{
    // A copy: a peer dropped on the way leaves the list.
    const QList<HttpConnection *> connections = m_connections;
    for (HttpConnection *connection : connections) {
        if (connection->streamPath() == path)
            connection->sendOnStream(bytes);
    }
}

int BoundedHttpServer::streamCount(const QString &path) const
{
    return int(std::count_if(m_connections.cbegin(), m_connections.cend(),
                             [&path](const HttpConnection *connection) { return connection->streamPath() == path; }));
}

QString BoundedHttpServer::where() const
{
    // The port asked for, or, once listening, the one had (the system's choice for port 0).
    return QStringLiteral("%1 port %2").arg(m_address.toString()).arg(m_listener.isListening() ? m_listener.serverPort() : m_port);
}

void BoundedHttpServer::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    m_port = port;
    tryListen();
}

void BoundedHttpServer::tryListen()
{
    if (m_listener.listen(m_address, m_port)) {
        if (m_retry.succeeded())
            emit notice(QStringLiteral("%1: listening on %2 now.").arg(m_serviceName, where()),
                        RetryBackoff::Notice::Resumed);
        return;
    }
    // Taken by another program, or an address that is not (yet) this machine's: a service
    // started before the network is up gets its address a moment later.
    if (m_retry.failed(m_listener.errorString()))
        emit notice(QStringLiteral("%1: cannot listen on %2 (%3); trying again in the background.")
                        .arg(m_serviceName, where(), m_listener.errorString()),
                    RetryBackoff::Notice::Problem);
}

void BoundedHttpServer::onAcceptError(QAbstractSocket::SocketError)
{
    // Qt stops accepting after such an error (a process out of file descriptors): until the
    // backoff takes it up again, new peers wait in the system's queue.
    if (m_retry.failed(m_listener.errorString()))
        emit notice(QStringLiteral("%1: cannot take connections on %2 (%3); trying again in the background.")
                        .arg(m_serviceName, where(), m_listener.errorString()),
                    RetryBackoff::Notice::Problem);
}

void BoundedHttpServer::acceptAgain()
{
    // Qt's socket engine keeps its first error for good and takes every later "no one is
    // waiting" for it, stopping again after each peer: a fresh engine on the same listening
    // socket, whose waiting peers stay queued, takes over.
    const int descriptor = ::fcntl(int(m_listener.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        m_retry.failed(m_listener.errorString()); // still out of descriptors: said already
        return;
    }
    m_listener.close();
    if (!m_listener.setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        tryListen();
    }
}

void BoundedHttpServer::onPendingConnections()
{
    if (m_retry.succeeded())
        emit notice(QStringLiteral("%1: taking connections on %2 again.").arg(m_serviceName, where()),
                    RetryBackoff::Notice::Resumed);
    while (QTcpSocket *socket = m_listener.nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (m_connections.size() >= m_limits.connections || m_perPeer.value(peer) >= m_limits.connectionsPerPeer) {
            // Over a bound: told so in a few bytes that the system sends on, and let go at once.
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->flush();
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *connection = new HttpConnection(
            socket, m_limits, [this](const HttpRequest &request) { return dispatch(request); }, this);
        m_connections.append(connection);
        ++m_perPeer[peer];
        connect(connection, &HttpConnection::finished, this, &BoundedHttpServer::onFinished);
    }
}

HttpConnection::Answer BoundedHttpServer::dispatch(const HttpRequest &request) const
{
    const auto route = m_routes.constFind(request.path);
    if (route == m_routes.cend())
        return {HttpResponse::plain(404)};
    if (request.method != "GET" && request.method != "HEAD") {
        HttpResponse refused = HttpResponse::plain(405);
        refused.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return {refused};
    }
    if (route->stream) {
        HttpResponse start;
        start.contentType = route->contentType;
        start.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
        if (route->greeting)
            start.body = route->greeting();
        return {start, true};
    }
    return {route->handler(request)};
}

void BoundedHttpServer::onFinished(HttpConnection *connection)
{
    m_connections.removeOne(connection);
    const QHostAddress peer = connection->peer();
    if (--m_perPeer[peer] <= 0)
        m_perPeer.remove(peer);
    connection->deleteLater();
}
