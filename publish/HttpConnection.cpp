#include "HttpConnection.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>

#include <algorithm>

namespace {

// What the socket reads ahead of us: the rest waits in the system's buffers, so a peer that
// sends while its last answer is going out holds no more than this here.
constexpr qint64 readAheadBytes = 16 * 1024;

QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, const HttpLimits &limits, Dispatch dispatch, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
    , m_dispatch(std::move(dispatch))
    , m_peer(socket->peerAddress())
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(readAheadBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A peer that closes its side is handled by Qt as a graceful close, which still sends
        // what is queued; anything else ends the connection.
        if (error != QAbstractSocket::RemoteHostClosedError)
            drop();
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    waitFor(Wait::Request);
}

void HttpConnection::waitFor(Wait wait)
{
    m_wait = wait;
    const int seconds = wait == Wait::Request ? m_limits.requestSeconds
        : wait == Wait::Idle                  ? m_limits.idleSeconds
                                              : m_limits.sendSeconds;
    m_timer.start(seconds * 1000);
}

void HttpConnection::onTimeout()
{
    switch (m_wait) {
    case Wait::Request:
        if (m_phase == Phase::Head || m_phase == Phase::Body)
            fail(408);
        break;
    case Wait::Idle:
        m_phase = Phase::Closing;
        m_socket->disconnectFromHost();
        break;
    case Wait::Send:
        drop();
        break;
    }
}

void HttpConnection::onReadyRead()
{
    switch (m_phase) {
    case Phase::Answering:
    case Phase::Closing:
        // Left in the socket's bounded buffer until the answer has gone out.
        return;
    case Phase::Streaming:
        m_bytesOnStream += m_socket->readAll().size();
        if (m_bytesOnStream > m_limits.headerBytes)
            drop();
        return;
    case Phase::Head:
    case Phase::Body:
        m_buffer += m_socket->readAll();
        process();
        return;
    }
}

void HttpConnection::onBytesWritten()
{
    if (m_socket->bytesToWrite() > 0) {
        waitFor(Wait::Send);
        return;
    }
    if (m_phase == Phase::Streaming) {
        m_timer.stop();
    } else if (m_phase == Phase::Answering) {
        m_phase = Phase::Head;
        waitFor(Wait::Idle);
        m_buffer += m_socket->readAll();
        process();
    }
}

void HttpConnection::process()
{
    while (!m_finished) {
        if (m_phase == Phase::Body) {
            // The body is read past, never kept.
            const qint64 part = std::min<qint64>(m_bodyLeft, m_buffer.size());
            m_buffer.remove(0, part);
            m_bodyLeft -= part;
            if (m_bodyLeft > 0)
                return;
            m_phase = Phase::Head;
            answer(m_pending);
            continue;
        }
        if (m_phase != Phase::Head)
            return;
        // Empty lines before a request line are passed over, as RFC 9112 asks.
        qsizetype blank = 0;
        while (blank < m_buffer.size() && (m_buffer[blank] == '\r' || m_buffer[blank] == '\n'))
            ++blank;
        m_buffer.remove(0, blank);
        if (m_buffer.isEmpty())
            return;
        if (m_wait == Wait::Idle)
            waitFor(Wait::Request);

        const qsizetype crlf = m_buffer.indexOf("\n\r\n");
        const qsizetype lf = m_buffer.indexOf("\n\n");
        qsizetype end = -1;
        qsizetype separator = 0;
        if (crlf >= 0 && (lf < 0 || crlf < lf)) {
            end = crlf;
            separator = 3;
        } else if (lf >= 0) {
            end = lf;
            separator = 2;
        }
        if ((end < 0 && m_buffer.size() > m_limits.headerBytes) || end > m_limits.headerBytes) {
            fail(431);
            return;
        }
        if (end < 0)
            return;
        const QByteArray head = m_buffer.first(end);
        m_buffer.remove(0, end + separator);
        int status = 0;
        const std::optional<HttpRequest> request = HttpRequest::parseHead(head, &status);
        if (!request) {
            fail(status);
            return;
        }
        if (request->contentLength > m_limits.bodyBytes) {
            fail(413);
            return;
        }
        if (request->contentLength > 0) {
            m_pending = *request;
            m_bodyLeft = request->contentLength;
            m_phase = Phase::Body;
            continue;
        }
        answer(*request);
    }
}

void HttpConnection::answer(const HttpRequest &request)
{
    const Answer reply = m_dispatch(request);
    const bool head = request.method == "HEAD";
    if (reply.stream && !head) {
        // A stream's end is the connection's end: no length, and no other request after it.
        m_phase = Phase::Streaming;
        m_streamPath = request.path;
        m_timer.stop();
        send(reply.response, true, false, true);
        return;
    }
    // A chunked body cannot be read past here, so the connection cannot go on after it.
    const bool closing = request.closesConnection() || request.chunked;
    send(reply.response, !head, !reply.stream, closing);
    if (closing) {
        m_phase = Phase::Closing;
        m_socket->disconnectFromHost();
    } else {
        m_phase = Phase::Answering;
    }
}

void HttpConnection::fail(int status)
{
    send(HttpResponse::plain(status), true, true, true);
    m_phase = Phase::Closing;
    m_socket->disconnectFromHost();
}

void HttpConnection::send(const HttpResponse &response, bool withBody, bool withLength, bool closing)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + HttpResponse::reason(response.status) +
                     "\r\nDate: " + httpDate() + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    if (withLength)
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (closing)
        out += "Connection: close\r\n";
    out += "\r\n";
    if (withBody)
        out += response.body;
    m_socket->write(out);
    waitFor(Wait::Send);
}

void HttpConnection::sendOnStream(const QByteArray &bytes)
{
    if (m_phase != Phase::Streaming)
        return;
    if (m_socket->bytesToWrite() + bytes.size() > m_limits.queuedBytes) {
        drop();
        return;
    }
    m_socket->write(bytes);
    if (!m_timer.isActive())
        waitFor(Wait::Send);
}

void HttpConnection::drop()
{
    if (m_finished)
        return;
    m_socket->abort();
    finish();
}

void HttpConnection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_phase = Phase::Closing;
    m_timer.stop();
    emit finished(this);
}
