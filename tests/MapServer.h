#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <deque>

// A public map's server in miniature on 127.0.0.1: it keeps every request it is sent and answers
// each as the test scripts it (a status and a body, no answer at all, or the connection dropped
// as soon as the request is in), and with `fallback` once the script is used up.
class MapServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QUrl url; // path and query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QString query(const QString &name) const { return QUrlQuery(url).queryItemValue(name, QUrl::FullyDecoded); }
    };
    struct Answer
    {
        enum class Kind { Reply, Hang, Drop } kind = Kind::Reply;
        int status = 200;
        QByteArray body;
        static Answer reply(int status, QByteArray body) { return {Kind::Reply, status, std::move(body)}; }
        static Answer hang() { return {Kind::Hang, 0, {}}; }
        static Answer drop() { return {Kind::Drop, 0, {}}; }
    };

    MapServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    void close() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    std::deque<Answer> script;
    Answer fallback = Answer::reply(200, "OK");
    QList<Request> requests;
    // The requests that got an answer with a status below 300.
    QList<Request> taken;

private:
    void take(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.url = QUrl::fromEncoded(first.value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length").toLongLong();
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        m_buffers.remove(socket);
        requests.append(request);
        Answer answer = fallback;
        if (!script.empty()) {
            answer = script.front();
            script.pop_front();
        }
        switch (answer.kind) {
        case Answer::Kind::Hang:
            return;
        case Answer::Kind::Drop:
            socket->abort();
            return;
        case Answer::Kind::Reply:
            break;
        }
        if (answer.status < 300)
            taken.append(request);
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nContent-Type: text/plain\r\n"
                      "Connection: close\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n" +
                      answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QTcpSocket *, QByteArray> m_buffers;
};
