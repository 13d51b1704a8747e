#pragma once

#include "HttpLimits.h"
#include "HttpRequest.h"
#include "HttpResponse.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QTcpSocket;

// One peer of a BoundedHttpServer: reads its requests one at a time within the limits, hands
// each to the server and sends the answer, or carries an event stream.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    // What a request is answered with: a response, or the start of an event stream (its
    // headers and first bytes, after which the connection carries the stream until it ends).
    struct Answer
    {
        HttpResponse response;
        bool stream = false;
    };
    using Dispatch = std::function<Answer(const HttpRequest &)>;

    // Takes `socket` over.
    HttpConnection(QTcpSocket *socket, const HttpLimits &limits, Dispatch dispatch, QObject *parent = nullptr);

    QHostAddress peer() const { return m_peer; }
    // The path of the event stream this connection carries, or empty.
    const QString &streamPath() const { return m_streamPath; }
    // Adds `bytes` to the stream; a peer that would have more than the queue's bound waiting
    // is dropped.
    void sendOnStream(const QByteArray &bytes);
    // Ends the connection at once, discarding what is unsent.
    void drop();

signals:
    // The connection has ended; the server lets it go.
    void finished(HttpConnection *connection);

private:
    enum class Phase { Head, Body, Answering, Streaming, Closing };
    enum class Wait { Request, Idle, Send };

    void onReadyRead();
    void onBytesWritten();
    void onTimeout();
    void process();
    void answer(const HttpRequest &request);
    void fail(int status);
    void send(const HttpResponse &response, bool withBody, bool withLength, bool closing);
    void waitFor(Wait wait);
    void finish();

    QTcpSocket *m_socket;
    const HttpLimits m_limits;
    Dispatch m_dispatch;
    QHostAddress m_peer;
    Phase m_phase = Phase::Head;
    Wait m_wait = Wait::Request;
    QTimer m_timer;
    QByteArray m_buffer;
    HttpRequest m_pending; // while its body is read past
    qint64 m_bodyLeft = 0;
    qint64 m_bytesOnStream = 0; // what a stream's peer has sent, which it has no reason to
    QString m_streamPath;
    bool m_finished = false;
};
