#include "HttpRequest.h"

#include <QUrl>

#include <algorithm>

namespace {

// RFC 9110's token characters, for methods and header names.
bool isToken(QByteArrayView text)
{
    static constexpr QByteArrayView extra = "!#$%&'*+-.^_`|~";
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || extra.contains(c);
    });
}

// A header value may hold visible characters, spaces and tabs, and bytes past 127; no other
// control character, which some reader further on could take for the end of a line.
bool isFieldValue(QByteArrayView text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

} // namespace

std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

bool HttpRequest::closesConnection() const
{
    if (minorVersion == 0)
        return true;
    for (const auto &[key, value] : headers) {
        if (key != "connection")
            continue;
        for (const QByteArray &option : value.split(',')) {
            if (option.trimmed().compare("close", Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

std::optional<HttpRequest> HttpRequest::parseHead(QByteArrayView head, int *status)
{
    *status = 400;
    QList<QByteArrayView> lines;
    while (!head.isEmpty()) {
        const qsizetype end = head.indexOf('\n');
        QByteArrayView line = end < 0 ? head : head.first(end);
        head = end < 0 ? QByteArrayView() : head.sliced(end + 1);
        // A bare line feed ends a line too; a carriage return anywhere else is refused below.
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
    }
    if (lines.isEmpty())
        return std::nullopt;

    HttpRequest request;
    const QByteArrayView requestLine = lines.takeFirst();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return std::nullopt;
    request.method = requestLine.first(firstSpace).toByteArray();
    request.target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1).toByteArray();
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    if (!isToken(request.method) || !request.target.startsWith('/') || request.target.contains(' ') ||
        !isFieldValue(request.target))
        return std::nullopt;
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' || version[5] < '0' ||
        version[5] > '9' || version[7] < '0' || version[7] > '9')
        return std::nullopt;
    if (version[5] != '1') {
        *status = 505;
        return std::nullopt;
    }
    request.minorVersion = version[7] == '0' ? 0 : 1;
    const qsizetype question = request.target.indexOf('?');
    request.path = QUrl::fromPercentEncoding(request.target.first(question < 0 ? request.target.size() : question));
    if (question >= 0)
        request.query = QUrlQuery(QString::fromLatin1(request.target.sliced(question + 1)));

    std::optional<QByteArray> length;
    int hosts = 0;
    for (const QByteArrayView line : std::as_const(lines)) {
        // A folded line (one that starts with white space) is refused, as RFC 9112 allows:
        // joined or not, two readers could take it two ways.
        if (line.isEmpty() || line.front() == ' ' || line.front() == '\t')
            return std::nullopt;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.first(colon)))
            return std::nullopt;
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        if (!isFieldValue(value))
            return std::nullopt;
        const QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "content-length") {
            // Two different lengths, or one that is not a number, leave the body's end unknown.
            if ((length && *length != value) || value.isEmpty() ||
                !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::nullopt;
            length = value.toByteArray();
        } else if (name == "transfer-encoding") {
            request.chunked = true;
        } else if (name == "host") {
            ++hosts;
        }
        request.headers.append({name, value.toByteArray()});
    }
    if (length && request.chunked)
        return std::nullopt;
    // HTTP/1.1 asks for exactly one Host.
    if (request.minorVersion == 1 && hosts != 1)
        return std::nullopt;
    if (length) {
        bool ok = false;
        request.contentLength = length->size() <= 18 ? length->toLongLong(&ok) : 0;
        if (!ok) {
            *status = 413;
            return std::nullopt;
        }
    }
    *status = 0;
    return request;
}
