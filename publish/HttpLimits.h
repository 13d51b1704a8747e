#pragma once

#include <QtGlobal>

// What one peer may make an HTTP server of the station hold or do. A peer that passes a bound
// is answered with the standard status where there is one, and dropped; the measurement and
// every other peer go on.
struct HttpLimits
{
    // The request line and every header line, together: a browser's request is under 2 KiB.
    qint64 headerBytes = 8 * 1024;
    // A request's body (no route of ours takes one: it is read past so that the connection
    // can go on, and answered 405).
    qint64 bodyBytes = 64 * 1024;
    // From a connection's start, or a request's first byte, to the request's end: a slow or
    // silent client gives its place back (408).
    int requestSeconds = 10;
    // Between requests on a connection that is kept open.
    int idleSeconds = 60;
    // For a peer to take any of the bytes queued for it, while some are.
    int sendSeconds = 30;
    // Bytes queued to send on one connection. The next request is read only once the last
    // answer has gone out, so a peer that asks again and again without reading holds one
    // answer at most; an event stream that would queue more is dropped.
    qint64 queuedBytes = 1024 * 1024;
    // Connections open at once, from everyone and from one address.
    // A browser opens up to 6 at once to one server, and keeps one more for a page's live
    // stream.
    int connections = 64;
    int connectionsPerPeer = 16;
};
