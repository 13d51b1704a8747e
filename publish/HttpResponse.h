#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// An answer of one of the station's HTTP servers. The server adds the Date, Content-Length
// and Connection headers itself.
struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The standard reason phrase of `status`, for the status line.
    static QByteArray reason(int status)
    {
        switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 422: return "Unprocessable Content";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 503: return "Service Unavailable";
        case 505: return "HTTP Version Not Supported";
        default: return "Unknown";
        }
    }
    // A short plain-text answer that says its status, for the errors.
    static HttpResponse plain(int status)
    {
        HttpResponse response;
        response.status = status;
        response.body = reason(status) + '\n';
        return response;
    }
};
