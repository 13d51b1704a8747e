/*
 * Turns the station's status and history into HTTP answers and a live event stream. The
 * constructor binds each path to a small handler; those for data ask the StationApi and wrap its
 * JSON, while the page and its assets come from resources read once and kept. The page is a
 * template filled in for each request in the language the browser asks for. Live events have two
 * triggers, a status update and an idle timer which that update restarts, and both end in the same
 * broadcast. Routes are set up on construction, but nothing is served until listen() is called.
 */
#include "PageServer.h"

#include "PageTexts.h"
#include "StationStatus.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// A file of the page, built into the program.
QByteArray resource(const char *name)
{
    QFile file(QStringLiteral(":/page/") + QLatin1String(name));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Nothing the page uses comes from anywhere but the meter; nothing may frame it.
void addPageHeaders(HttpResponse &response)
{
    // With these sources the browser refuses inline scripts and styles, so code added to the page
    // has to go into page.js or page.css, and a new outside source would need its own entry here.
    response.headers.append(qMakePair(QByteArray("Content-Security-Policy"),
                                      QByteArray("default-src 'none'; script-src 'self'; style-src 'self'; "
                                                 "img-src 'self' data:; connect-src 'self'; base-uri 'none'; "
                                                 "form-action 'none'; frame-ancestors 'none'")));
    // The browser then goes by the declared type alone: a script or style sheet sent with a wrong
    // content type is not used.
    response.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    response.headers.append(qMakePair(QByteArray("Referrer-Policy"), QByteArray("no-referrer")));
}

// JSON that goes into the page for its script to read; "<" is escaped so that no text can
// close the element it sits in.
QByteArray embedded(const QJsonObject &object)
{
    QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    json.replace('<', "\\u003c");
    return json;
}

// Each asset is read on the first call and shared by later answers. A name other than page.js and
// page.css gets the chart library, so a further asset needs its own branch.
HttpResponse staticFile(const QByteArray &type, const char *name)
{
    static const QByteArray script = resource("page.js");
    static const QByteArray style = resource("page.css");
    static const QByteArray chart = resource("chart.js");
    HttpResponse response;
    response.contentType = type;
    response.body = qstrcmp(name, "page.js") == 0 ? script : qstrcmp(name, "page.css") == 0 ? style : chart;
    addPageHeaders(response);
    // The browser may keep a copy but must ask again before using it, so a newer program's page is
    // not mixed with old scripts.
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return response;
}

// The body must be an array or an object; a bare number, string or null would go out as {}.
HttpResponse json(int status, const QJsonValue &body)
{
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = body.isArray() ? QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact)
                                   : QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    response.headers.append(qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff")));
    return response;
}

HttpResponse json(const StationApi::Answer &answer)
{
    return json(answer.status, answer.body);
}

} // namespace

PageServer::PageServer(Settings settings, const StationStatus *status, QString recordPath,
                       SourceKind recordSource, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_api(status, std::move(recordPath), recordSource)
    , m_server(QStringLiteral("Web page"))
{
    m_server.get(QStringLiteral("/"), [this](const HttpRequest &request) { return page(request); });
    m_server.get(QStringLiteral("/page.js"),
                 [](const HttpRequest &) { return staticFile("text/javascript; charset=utf-8", "page.js"); });
    m_server.get(QStringLiteral("/page.css"),
                 [](const HttpRequest &) { return staticFile("text/css; charset=utf-8", "page.css"); });
    m_server.get(QStringLiteral("/chart.js"),
                 [](const HttpRequest &) { return staticFile("text/javascript; charset=utf-8", "chart.js"); });
    m_server.get(QStringLiteral("/api/now"), [this](const HttpRequest &) { return json(m_api.now()); });
    m_server.get(QStringLiteral("/api/status"), [this](const HttpRequest &) { return json(200, m_api.status()); });
    m_server.get(QStringLiteral("/api/history"),
                 [this](const HttpRequest &request) { return json(m_api.history(request.query)); });
    m_server.get(QStringLiteral("/api/runs"), [this](const HttpRequest &request) { return json(m_api.runs(request.query)); });
    // The callback is looked up at each request, so setUploadsState() may be called after
    // construction.
    m_server.get(QStringLiteral("/api/uploads"), [this](const HttpRequest &) {
        return json(200, QJsonObject{{QStringLiteral("uploads"), m_uploadsState ? m_uploadsState() : QJsonArray()}});
    });
    // Server-sent events: a browser follows them from the page's own origin only (another
    // site's page may not read them without a CORS header, which is never sent), and opens the
    // stream again by itself after the wait that "retry" gives.
    m_server.stream(QStringLiteral("/live"), "text/event-stream; charset=utf-8",
                    [this] { return QByteArrayLiteral("retry: 1000\n\n") + liveEvent(); });
    connect(&m_server, &BoundedHttpServer::notice, this, &PageServer::notice);

    // Each update puts the idle message off: after a reading at 1.5 s it is due at 3.5 s, then
    // every 2 s until the next reading.
    connect(status, &StationStatus::updated, this, [this] {
        broadcast();
        m_idle.start();
    });
    m_idle.setInterval(idleMessageMilliseconds);
    connect(&m_idle, &QTimer::timeout, this, &PageServer::broadcast);
    m_idle.start();
}

void PageServer::listen()
{
    m_server.listen(QHostAddress(m_settings.address.text()), m_settings.port);
}

HttpResponse PageServer::page(const HttpRequest &request) const
{
    static const QByteArray page = resource("index.html");
    const PageTexts::Language language =
        PageTexts::fromAcceptLanguage(request.header("accept-language").value_or(QByteArray()));
    // The replacements work on a copy, so the template keeps its placeholders for the next
    // request.
    QByteArray body = page;
    body.replace("{{lang}}", PageTexts::code(language).toLatin1());
    // The placeholder below is replaced after this text goes in, so the texts themselves must not
    // contain it.
    body.replace("{{texts}}", embedded(PageTexts::texts(language)));
    body.replace("{{watch}}", embedded(PageTexts::watch(language)));
    HttpResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = body;
    addPageHeaders(response);
    response.headers.append(qMakePair(QByteArray("Content-Language"), PageTexts::code(language).toLatin1()));
    // One address gives different bodies by language; this keeps a cache from handing one reader's
    // language to another.
    response.headers.append(qMakePair(QByteArray("Vary"), QByteArray("Accept-Language")));
    response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-cache")));
    return response;
}

// The blank line ends the event. Compact JSON stays on one line, which matters because a line
// break would cut the data field short.
QByteArray PageServer::liveEvent() const
{
    return "data: " + QJsonDocument(m_api.status()).toJson(QJsonDocument::Compact) + "\n\n";
}

void PageServer::broadcast()
{
    // Without followers the status is not even turned into JSON.
    if (m_server.streamCount(QStringLiteral("/live")) > 0)
        m_server.broadcast(QStringLiteral("/live"), liveEvent());
}
