#include "PageServer.h"

#include "PageTexts.h"
#include "StationStatus.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebSocket>

#include <memory>

namespace {

// A file of the page, built into the program.
QByteArray resource(const char *name)
{
    QFile file(QStringLiteral(":/page/") + QLatin1String(name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Nothing the page uses comes from anywhere but the meter; nothing may frame it.
void addPageHeaders(QHttpServerResponse &response)
{
    response.setHeader("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Referrer-Policy", "no-referrer");
}

QHttpServerResponse staticFile(const QByteArray &type, const char *name)
{
    static const QByteArray script = resource("page.js");
    static const QByteArray style = resource("page.css");
    static const QByteArray chart = resource("chart.js");
    const QByteArray &body = qstrcmp(name, "page.js") == 0 ? script : qstrcmp(name, "page.css") == 0 ? style : chart;
    QHttpServerResponse response(type, body);
    addPageHeaders(response);
    response.setHeader("Cache-Control", "no-cache");
    return response;
}

QHttpServerResponse json(int status, const QJsonValue &body)
{
    const QByteArray text = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                           : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    QHttpServerResponse response(QByteArrayLiteral("application/json"), text,
                                 QHttpServerResponse::StatusCode(status));
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Content-Type-Options", "nosniff");
    return response;
}

QHttpServerResponse json(const StationApi::Answer &answer)
{
    return json(answer.status, answer.body);
}

// A WebSocket opened by a page of another site is refused: only the station's own page, or a
// client that sends no Origin at all (a script, not a browser), follows the stream.
bool sameOrigin(const QWebSocket &socket)
{
    if (socket.origin().isEmpty())
        return true;
    const QUrl origin(socket.origin());
    const QUrl request = socket.requestUrl();
    return origin.host().compare(request.host(), Qt::CaseInsensitive) == 0 &&
        origin.port(80) == request.port(80);
}

} // namespace

PageServer::PageServer(Settings settings, const StationStatus *status, QString recordPath,
                       SourceKind recordSource, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_api(status, std::move(recordPath), recordSource)
{
    using Method = QHttpServerRequest::Method;
    m_server.route(QStringLiteral("/"), Method::Get, [this](const QHttpServerRequest &request) { return page(request); });
    m_server.route(QStringLiteral("/page.js"), Method::Get,
                   [] { return staticFile("text/javascript; charset=utf-8", "page.js"); });
    m_server.route(QStringLiteral("/page.css"), Method::Get,
                   [] { return staticFile("text/css; charset=utf-8", "page.css"); });
    m_server.route(QStringLiteral("/chart.js"), Method::Get,
                   [] { return staticFile("text/javascript; charset=utf-8", "chart.js"); });
    m_server.route(QStringLiteral("/api/now"), Method::Get, [this] { return json(m_api.now()); });
    m_server.route(QStringLiteral("/api/status"), Method::Get, [this] { return json(200, m_api.status()); });
    m_server.route(QStringLiteral("/api/history"), Method::Get,
                   [this](const QHttpServerRequest &request) { return json(m_api.history(request.query())); });
    m_server.route(QStringLiteral("/api/runs"), Method::Get,
                   [this](const QHttpServerRequest &request) { return json(m_api.runs(request.query())); });
    m_server.route(QStringLiteral("/api/uploads"), Method::Get, [this] {
        return json(200, QJsonObject{{QStringLiteral("uploads"), m_uploadsState ? m_uploadsState() : QJsonArray()}});
    });
    // Qt HttpServer 6.4 hands a socket to its WebSocket server only when a route took the upgrade
    // request and wrote nothing back; any other request there is told to upgrade.
    m_server.route(QStringLiteral("/live"), Method::Get,
                   [](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                       if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0)
                           return;
                       responder.write(QByteArrayLiteral("This is a WebSocket: open it as ws://…/live.\n"),
                                       QByteArrayLiteral("text/plain; charset=utf-8"),
                                       QHttpServerResponder::StatusCode::UpgradeRequired);
                   });
    connect(&m_server, &QAbstractHttpServer::newWebSocketConnection, this, &PageServer::onWebSocket);

    connect(status, &StationStatus::updated, this, [this] {
        broadcast();
        m_idle.start();
    });
    m_idle.setInterval(idleMessageMilliseconds);
    connect(&m_idle, &QTimer::timeout, this, &PageServer::broadcast);
    m_idle.start();
}

PageServer::~PageServer()
{
    for (QWebSocket *client : std::as_const(m_live)) {
        client->disconnect(this);
        delete client;
    }
}

QString PageServer::listen()
{
    m_port = m_server.listen(m_settings.address, m_settings.port);
    if (m_port == 0)
        return QStringLiteral("Cannot serve the station's page on %1 port %2: the address is not this machine's, or "
                              "the port is taken.")
            .arg(m_settings.address.toString())
            .arg(m_settings.port);
    return {};
}

QHttpServerResponse PageServer::page(const QHttpServerRequest &request) const
{
    static const QByteArray page = resource("index.html");
    const PageTexts::Language language = PageTexts::fromAcceptLanguage(request.value("Accept-Language"));
    // The texts go in as JSON that the script reads; "<" is escaped so that no text can close
    // the element it sits in.
    QByteArray texts = QJsonDocument(PageTexts::texts(language)).toJson(QJsonDocument::Compact);
    texts.replace('<', "\\u003c");
    QByteArray body = page;
    body.replace("{{lang}}", PageTexts::code(language).toLatin1());
    body.replace("{{texts}}", texts);
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), body);
    addPageHeaders(response);
    response.setHeader("Content-Language", PageTexts::code(language).toLatin1());
    response.setHeader("Vary", "Accept-Language");
    response.setHeader("Cache-Control", "no-cache");
    return response;
}

void PageServer::onWebSocket()
{
    while (m_server.hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = m_server.nextPendingWebSocketConnection();
        if (!socket)
            continue;
        QWebSocket *client = socket.release();
        client->setParent(this);
        if (!sameOrigin(*client)) {
            client->close(QWebSocketProtocol::CloseCodePolicyViolated);
            client->deleteLater();
            continue;
        }
        if (m_live.size() >= mostLiveClients) {
            client->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too many live clients"));
            client->deleteLater();
            continue;
        }
        client->setMaxAllowedIncomingFrameSize(mostIncomingBytes);
        client->setMaxAllowedIncomingMessageSize(mostIncomingBytes);
        m_live.append(client);
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_live.removeOne(client);
            client->deleteLater();
        });
        send(client, QJsonDocument(m_api.status()).toJson(QJsonDocument::Compact));
    }
}

void PageServer::broadcast()
{
    if (m_live.isEmpty())
        return;
    const QByteArray message = QJsonDocument(m_api.status()).toJson(QJsonDocument::Compact);
    for (QWebSocket *client : QList<QWebSocket *>(m_live))
        send(client, message);
}

void PageServer::send(QWebSocket *client, const QByteArray &message)
{
    // A client that does not read what it is sent is dropped before it can make us hold more.
    if (client->bytesToWrite() > mostQueuedBytes) {
        m_live.removeOne(client);
        client->abort();
        client->deleteLater();
        return;
    }
    client->sendTextMessage(QString::fromUtf8(message));
}
