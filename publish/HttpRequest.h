#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <optional>

// One HTTP/1.x request's head as the station's servers read it: strictly, so that nothing a
// peer sends can be taken two ways (a folded header, two lengths, a length and a chunked body).
struct HttpRequest
{
    QByteArray method; // as sent: methods are case-sensitive
    QByteArray target; // the origin form: the path and the query, still percent-encoded
    QString path;      // decoded
    QUrlQuery query;
    int minorVersion = 1; // HTTP/1.0 or HTTP/1.1
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, values trimmed
    qint64 contentLength = 0;
    bool chunked = false; // a Transfer-Encoding was sent: the body cannot be framed here

    // The first value of the header `name` (lower case), or nothing.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Whether the connection ends after the answer: HTTP/1.0, or "Connection: close".
    bool closesConnection() const;

    // Reads a complete head (the request line and the header lines, without the empty line
    // that ends it); on a head that is not well formed gives nothing, with the status to
    // answer in `status` (400, 413 for a length past any limit, 505 for another HTTP version).
    static std::optional<HttpRequest> parseHead(QByteArrayView head, int *status);
};
