#include "BoundedHttpServer.h"
#include "RetryBackoff.h"
#include "TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A test's own HTTP peer on the loopback: sends raw bytes and keeps everything it is sent,
// unless it is told not to read, when it takes nothing and so leaves the server's answers
// queued.
class Peer
{
public:
    explicit Peer(quint16 port, bool reads = true, const QHostAddress &from = QHostAddress::LocalHost)
    {
        if (!reads) {
            m_socket.setReadBufferSize(1);
            m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        } else {
            QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        }
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket.bind(from);
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState || m_closed; }, 5000);
    }
    void send(const QByteArray &bytes) { m_socket.write(bytes); }
    void readAll() { m_received += m_socket.readAll(); }
    bool waitForClose(int milliseconds = 5000)
    {
        return waitUntil([this] { return m_closed; }, milliseconds);
    }
    bool waitFor(const QByteArray &part, int milliseconds = 5000)
    {
        return waitUntil([&] { return m_received.contains(part); }, milliseconds);
    }
    const QByteArray &received() const { return m_received; }
    bool closed() const { return m_closed; }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

constexpr const char *pageText = "the page\n";

// A server with one page, at a free port on 127.0.0.1.
struct Server
{
    explicit Server(HttpLimits limits = {})
        : http(QStringLiteral("Test"), limits)
    {
        http.get(QStringLiteral("/page"), [this](const HttpRequest &) {
            ++answered;
            HttpResponse response;
            response.body = body;
            return response;
        });
        QObject::connect(&http, &BoundedHttpServer::notice, [this](const QString &text) { notices << text; });
        http.listen(QHostAddress::LocalHost, 0);
    }
    quint16 port() const { return http.serverPort(); }

    BoundedHttpServer http;
    QByteArray body = pageText;
    int answered = 0;
    QStringList notices;
};

struct Exchange
{
    const char *name;
    QByteArray request;
    QByteArray statusLine;
    bool closes;          // the server ends the connection after its answer
    bool hasBody = true;  // HEAD has none
};

class HttpExchange : public testing::TestWithParam<Exchange>
{
};

// What a request is answered with, and whether the connection then goes on: a second request
// on the same connection is answered too unless the first one closed it.
TEST_P(HttpExchange, isAnsweredAsHttpSays)
{
    const Exchange &exchange = GetParam();
    Server server;
    ASSERT_TRUE(server.http.isListening());
    Peer peer(server.port());
    peer.send(exchange.request);
    ASSERT_TRUE(peer.waitFor("\r\n\r\n")) << peer.received().constData();
    const QByteArray head = peer.received().first(peer.received().indexOf("\r\n\r\n"));
    EXPECT_TRUE(head.startsWith(exchange.statusLine + "\r\n")) << head.constData();
    EXPECT_EQ(head.contains("\r\nConnection: close"), exchange.closes) << head.constData();
    if (exchange.statusLine.contains(" 405 ")) {
        EXPECT_TRUE(head.contains("\r\nAllow: GET, HEAD")) << head.constData();
    }
    if (exchange.statusLine == "HTTP/1.1 200 OK") {
        EXPECT_TRUE(head.contains("\r\nContent-Length: " + QByteArray::number(qstrlen(pageText)))) << head.constData();
        runEventsFor(100);
        EXPECT_EQ(peer.received().endsWith(pageText), exchange.hasBody) << peer.received().constData();
    }
    if (exchange.closes) {
        EXPECT_TRUE(peer.waitForClose());
        return;
    }
    const qsizetype before = peer.received().size();
    peer.send("GET /page HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return peer.received().size() > before && peer.received().endsWith(pageText); }, 5000))
        << peer.received().constData();
    EXPECT_FALSE(peer.closed());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpExchange,
    testing::Values(
        Exchange{"get", "GET /page HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK", false},
        Exchange{"getWithQueryAndBareLineFeeds", "GET /page?x=1 HTTP/1.1\nHost: a\n\n", "HTTP/1.1 200 OK", false},
        Exchange{"head", "HEAD /page HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 200 OK", false, false},
        Exchange{"http10", "GET /page HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK", true},
        Exchange{"connectionClose", "GET /page HTTP/1.1\r\nHost: a\r\nConnection: keep-alive, Close\r\n\r\n",
                 "HTTP/1.1 200 OK", true},
        Exchange{"postWithBody", "POST /page HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello",
                 "HTTP/1.1 405 Method Not Allowed", false},
        Exchange{"deleteIsNoGet", "DELETE /page HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", false},
        Exchange{"lowerCaseMethod", "get /page HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 405 Method Not Allowed", false},
        Exchange{"unknownPath", "GET /other HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 404 Not Found", false},
        Exchange{"chunkedBody", "POST /page HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
                 "HTTP/1.1 405 Method Not Allowed", true},
        Exchange{"noHost", "GET /page HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
        Exchange{"twoHosts", "GET /page HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
        Exchange{"foldedHeader", "GET /page HTTP/1.1\r\nHost: a\r\nX-A: b\r\n c\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
        Exchange{"twoLengths", "POST /page HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
                 "HTTP/1.1 400 Bad Request", true},
        Exchange{"lengthAndChunked",
                 "POST /page HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                 "HTTP/1.1 400 Bad Request", true},
        Exchange{"absoluteTarget", "GET http://a/page HTTP/1.1\r\nHost: a\r\n\r\n", "HTTP/1.1 400 Bad Request", true},
        Exchange{"controlInHeader", QByteArray("GET /page HTTP/1.1\r\nHost: a\r\nX: a\0b\r\n\r\n", 41),
                 "HTTP/1.1 400 Bad Request", true},
        Exchange{"http2", "GET /page HTTP/2.0\r\nHost: a\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported", true},
        Exchange{"bodyTooLarge", "POST /page HTTP/1.1\r\nHost: a\r\nContent-Length: 99999999999999999999\r\n\r\n",
                 "HTTP/1.1 413 Content Too Large", true},
        Exchange{"headerTooLarge", "GET /page HTTP/1.1\r\nHost: a\r\nX-Big: " + QByteArray(9000, 'x') + "\r\n\r\n",
                 "HTTP/1.1 431 Request Header Fields Too Large", true}),
    [](const testing::TestParamInfo<Exchange> &info) { return std::string(info.param.name); });

// A peer that sends a header without end is dropped at the bound, having made the server hold
// no more than it, while another peer is answered meanwhile.
TEST(BoundedHttpServerTest, aHeaderWithoutEndIsCutOffWhileOthersAreAnswered)
{
    Server server;
    Peer flood(server.port());
    flood.send("GET /page HTTP/1.1\r\nHost: a\r\nX-Big: ");
    const QByteArray megabyte(1024 * 1024, 'x');
    qint64 sent = 0;
    Peer other(server.port());
    other.send("GET /page HTTP/1.1\r\nHost: a\r\n\r\n");
    for (int chunk = 0; chunk < 64 && !flood.closed(); ++chunk) {
        flood.send(megabyte);
        sent += megabyte.size();
        runEventsFor(20);
    }
    EXPECT_TRUE(flood.waitForClose());
    EXPECT_TRUE(flood.received().startsWith("HTTP/1.1 431 ")) << flood.received().left(100).constData();
    EXPECT_TRUE(other.waitFor(pageText));
    EXPECT_FALSE(other.closed());
    EXPECT_LT(sent, 64 * megabyte.size()); // cut off long before the end
}

// A client that connects and says nothing, or stops in the middle of its request, gives its
// place back with 408; one that keeps a connection open unused is let go after the idle time.
TEST(BoundedHttpServerTest, slowAndIdleClientsAreTimedOut)
{
    HttpLimits limits;
    limits.requestSeconds = 1;
    limits.idleSeconds = 2;
    Server server(limits);
    Peer silent(server.port());
    Peer halfway(server.port());
    halfway.send("GET /page HTTP/1.1\r\nHo");
    Peer idle(server.port());
    idle.send("GET /page HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(idle.waitFor(pageText));
    EXPECT_TRUE(silent.waitForClose(4000));
    EXPECT_TRUE(silent.received().startsWith("HTTP/1.1 408 ")) << silent.received().constData();
    EXPECT_TRUE(halfway.waitForClose(1000));
    EXPECT_TRUE(halfway.received().startsWith("HTTP/1.1 408 ")) << halfway.received().constData();
    EXPECT_FALSE(idle.closed()); // the idle time is longer
    EXPECT_TRUE(idle.waitForClose(4000));
    EXPECT_EQ(server.http.connectionCount(), 0);
}

// Connections beyond the bound of one address are refused with 503 while another address
// still gets in, up to the bound for everyone; a place that is given back can be taken again.
TEST(BoundedHttpServerTest, boundsTheConnectionsOfEachPeerAndOfAll)
{
    HttpLimits limits;
    limits.connectionsPerPeer = 2;
    limits.connections = 3;
    Server server(limits);
    std::vector<std::unique_ptr<Peer>> first;
    for (int k = 0; k < 2; ++k)
        first.push_back(std::make_unique<Peer>(server.port()));
    ASSERT_TRUE(waitUntil([&] { return server.http.connectionCount() == 2; }, 5000));
    Peer third(server.port());
    EXPECT_TRUE(third.waitForClose());
    EXPECT_TRUE(third.received().startsWith("HTTP/1.1 503 ")) << third.received().constData();

    const QHostAddress otherAddress(QStringLiteral("127.0.0.2"));
    Peer elsewhere(server.port(), true, otherAddress);
    elsewhere.send("GET /page HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(elsewhere.waitFor(pageText));
    Peer beyondAll(server.port(), true, QHostAddress(QStringLiteral("127.0.0.3")));
    EXPECT_TRUE(beyondAll.waitForClose());
    EXPECT_TRUE(beyondAll.received().startsWith("HTTP/1.1 503 "));

    first.front()->socket().disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return server.http.connectionCount() == 2; }, 5000));
    Peer again(server.port());
    again.send("GET /page HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(again.waitFor(pageText));
}

// A peer that sends request after request and reads none of the answers holds the server to
// the one answer going out: the rest of its requests wait unread. Once it reads, every one is
// answered, in order.
TEST(BoundedHttpServerTest, aPeerThatAsksAgainWithoutReadingHoldsOneAnswer)
{
    Server server;
    server.body = QByteArray(256 * 1024, 'a');
    constexpr int requests = 200;
    QByteArray pipeline;
    for (int k = 0; k < requests; ++k)
        pipeline += "GET /page HTTP/1.1\r\nHost: a\r\n\r\n";
    Peer greedy(server.port(), false);
    greedy.send(pipeline);
    runEventsFor(1500);
    // What the system's buffers take on the loopback, a few megabytes, and one answer more.
    EXPECT_LT(server.answered, requests / 4);
    EXPECT_FALSE(greedy.closed());

    greedy.socket().setReadBufferSize(0);
    QByteArray received;
    QObject::connect(&greedy.socket(), &QTcpSocket::readyRead, [&] { received += greedy.socket().readAll(); });
    received += greedy.socket().readAll();
    EXPECT_TRUE(waitUntil([&] { return received.count("HTTP/1.1 200 OK") == requests; }, 30000))
        << received.count("HTTP/1.1 200 OK");
    EXPECT_EQ(server.answered, requests);
}

// An event stream's peer that stops reading is dropped once more than the queue's bound waits
// for it; a peer that reads gets every event.
TEST(BoundedHttpServerTest, anEventStreamThatIsNotReadIsDroppedAtItsBound)
{
    HttpLimits limits;
    limits.queuedBytes = 256 * 1024;
    Server server(limits);
    server.http.stream(QStringLiteral("/events"), "text/event-stream", [] { return QByteArray("retry: 1000\n\n"); });
    Peer reader(server.port());
    Peer stalled(server.port(), false);
    reader.send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    stalled.send("GET /events HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(reader.waitFor("retry: 1000\n\n"));
    EXPECT_TRUE(reader.received().contains("Content-Type: text/event-stream"));
    EXPECT_FALSE(reader.received().contains("Content-Length"));
    ASSERT_TRUE(waitUntil([&] { return server.http.connectionCount() == 2; }, 5000));

    // Each event goes out once the reader has the one before: only the stalled peer's queue grows.
    const QByteArray event = "data: " + QByteArray(64 * 1024, 'e') + "\n\n";
    constexpr int events = 300;
    int droppedAt = 0;
    for (int k = 1; k <= events && !reader.closed(); ++k) {
        server.http.broadcast(QStringLiteral("/events"), event);
        ASSERT_TRUE(waitUntil([&] { return reader.received().count("data: ") == k; }, 5000)) << k;
        if (!droppedAt && server.http.connectionCount() == 1)
            droppedAt = k;
    }
    // Once the system's buffers on the loopback (a few megabytes) and the queue's bound are full.
    EXPECT_GT(droppedAt, 0);
    EXPECT_FALSE(reader.closed());
}

// A port that is taken is tried again until it is free, said once each way.
TEST(BoundedHttpServerTest, aTakenPortIsTriedAgainUntilItIsFree)
{
    auto squatter = std::make_unique<QTcpServer>();
    ASSERT_TRUE(squatter->listen(QHostAddress::LocalHost, 0));
    const quint16 port = squatter->serverPort();
    BoundedHttpServer http(QStringLiteral("Test"));
    http.get(QStringLiteral("/page"), [](const HttpRequest &) { return HttpResponse{200, "text/plain", pageText, {}}; });
    QStringList notices;
    QObject::connect(&http, &BoundedHttpServer::notice, [&](const QString &text) { notices << text; });
    http.listen(QHostAddress::LocalHost, port);
    EXPECT_FALSE(http.isListening());
    runEventsFor(3500); // attempts after 1 and 2 s, refused for the same reason
    ASSERT_EQ(notices.size(), 1) << qPrintable(notices.join(QLatin1Char('\n')));
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Test: cannot listen on 127.0.0.1 port %1 (").arg(port)))
        << qPrintable(notices[0]);
    squatter.reset();
    ASSERT_TRUE(waitUntil([&] { return http.isListening(); }, 6000));
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1], QStringLiteral("Test: listening on 127.0.0.1 port %1 now.").arg(port));
    Peer peer(port);
    peer.send("GET /page HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(peer.waitFor(pageText));
}

// A process out of file descriptors cannot accept, and Qt then stops accepting for good; the
// server says so, tries again with the backoff, and takes the waiting peers once it can.
TEST(BoundedHttpServerTest, acceptingIsTakenUpAgainAfterTheProcessRanOutOfDescriptors)
{
    Server server;
    ASSERT_TRUE(server.http.isListening());
    // Peers in a process of their own, so that their sockets take none of this one's; they
    // come once this one has no descriptor left.
    QProcess peers;
    peers.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QStringLiteral("import socket, sys, time\n"
                                                      "time.sleep(1)\n"
                                                      "s = [socket.create_connection(('127.0.0.1', %1)) for _ in range(6)]\n"
                                                      "for c in s: c.sendall(b'GET /page HTTP/1.0\\r\\n\\r\\n')\n"
                                                      "print(sum(len(c.recv(4096)) > 0 for c in s)); sys.stdout.flush()\n")
                                           .arg(server.port())});
    ASSERT_TRUE(peers.waitForStarted(5000));
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit kept = limit;
    // Every descriptor taken: the limit lowered to a few past those open, and the gaps below
    // filled.
    int highest = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries))
        highest = std::max(highest, entry.toInt());
    limit.rlim_cur = rlim_t(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> fillers;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        fillers.push_back(fd);
    const bool refused = waitUntil([&] { return !server.notices.isEmpty(); }, 5000);
    for (const int fd : fillers)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &kept), 0);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(server.notices[0].startsWith(QStringLiteral("Test: cannot take connections on 127.0.0.1 port %1 (")
                                                 .arg(server.port())))
        << qPrintable(server.notices[0]);
    // Every peer is answered once descriptors are free again, and later ones as well.
    ASSERT_TRUE(waitUntil([&] { return peers.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(peers.readAllStandardOutput().trimmed(), "6");
    for (int later = 0; later < 3; ++later) {
        Peer peer(server.port());
        peer.send("GET /page HTTP/1.1\r\nHost: a\r\n\r\n");
        EXPECT_TRUE(peer.waitFor(pageText, 2000)) << later;
    }
    ASSERT_EQ(server.notices.size(), 2) << qPrintable(server.notices.join(QLatin1Char('\n')));
    EXPECT_EQ(server.notices[1], QStringLiteral("Test: taking connections on 127.0.0.1 port %1 again.").arg(server.port()));
}

TEST(RetryBackoffTest, doublesUpToTheCeilingAndSaysEachNewReasonOnce)
{
    RetryBackoff backoff(1, 8);
    struct Step
    {
        const char *reason; // empty: the attempt works
        bool said;
        int waitSeconds;
    };
    const Step steps[] = {{"refused", true, 1},  {"refused", false, 2}, {"refused", false, 4}, {"timed out", true, 8},
                          {"refused", true, 8},  {"", true, 0},         {"refused", true, 1},  {"", true, 0},
                          {"", false, 0}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.reason);
        if (*step.reason == '\0') {
            EXPECT_EQ(backoff.succeeded(), step.said);
            EXPECT_FALSE(backoff.isFailing());
        } else {
            EXPECT_EQ(backoff.failed(QString::fromLatin1(step.reason)), step.said);
            EXPECT_EQ(backoff.waitSeconds(), step.waitSeconds);
        }
    }
    int attempts = 0;
    QObject::connect(&backoff, &RetryBackoff::attempt, [&] { ++attempts; });
    backoff.failed(QStringLiteral("refused"));
    EXPECT_TRUE(waitUntil([&] { return attempts == 1; }, 3000));
    backoff.failed(QStringLiteral("refused"));
    backoff.stop();
    runEventsFor(2500);
    EXPECT_EQ(attempts, 1);
}

} // namespace
