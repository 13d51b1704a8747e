#include "FakeCapture.h"
#include "MeasurementSession.h"
#include "MetricsServer.h"
#include "MqttBroker.h"
#include "MqttPublisher.h"
#include "MqttSubscriber.h"
#include "Station.h"
#include "StationStatus.h"
#include "StationWatch.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <optional>

#include <atomic>
#include <cstring>
#include <numeric>
#include <thread>

#include <dlfcn.h>
#include <netdb.h>

namespace {

// A broker name that no resolver knows, and who looked it up: this test binary's
// getaddrinfo() below stands in for the system's for it, for Qt and libmosquitto alike.
constexpr const char *unresolvableHost = "broker.unresolvable.test";
std::thread::id mainThread;
std::atomic<int> lookups{0};
std::atomic<int> lookupsOnMainThread{0};

} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    if (node && std::strcmp(node, unresolvableHost) == 0) {
        ++lookups;
        if (std::this_thread::get_id() == mainThread)
            ++lookupsOnMainThread;
        return EAI_NONAME;
    }
    using Lookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
    static const auto system = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return system(node, service, hints, result);
}

namespace {

// A station on a fake input: its status takes the readings as the watch has judged them.
struct FollowedSession
{
    explicit FollowedSession(const QString &stationId)
        : station(capture, settings(stationId))
    {
        station.setInputReader([] {
            MeasurementSession::Inputs inputs;
            inputs.fields = {"30", "3", "5", "5"};
            return inputs;
        });
    }

    static StationSettings settings(const QString &stationId)
    {
        StationSettings settings;
        settings.stationId = stationId;
        return settings;
    }

    FakeCapture capture;
    Station station;
    MeasurementSession &session = station.session();
    const StationStatus &status = station.status();
};

// While the broker is away the publisher keeps the newest states only, up to its bound, says
// once that it could not reach the broker, and on getting there how many it dropped.
TEST(MqttPublisherTest, keepsABoundedQueueWhileTheBrokerIsAway)
{
    WorkingDirectory directory;
    ASSERT_TRUE(directory.isValid());
    MqttBroker broker;
    FollowedSession station(QStringLiteral("queue-test"));
    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.intervalSeconds = 1;
    MqttPublisher publisher(settings, &station.status);
    QStringList notices;
    QObject::connect(&publisher, &MqttPublisher::notice, [&notices](const QString &text) { notices << text; });
    ASSERT_TRUE(publisher.start().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 5000));
    EXPECT_TRUE(notices.front().startsWith(QStringLiteral("MQTT: cannot reach the broker at 127.0.0.1:")));

    const int seconds = int(MqttPublisher::maxQueued) + 100;
    ASSERT_TRUE(station.session.start(QStringLiteral("5")));
    for (int s = 0; s < seconds; ++s)
        station.capture.returnBuffer(std::int16_t(s % FakeCapture::bufferTotal), secondWithPulses(s % 3));

    ASSERT_TRUE(broker.start());
    MqttSubscriber subscriber(broker.port(), {"kovarin/queue-test/state"});
    ASSERT_TRUE(subscriber.waitForSubscriptions(5000));
    ASSERT_TRUE(waitUntil([&] { return publisher.isConnected(); }, 10000));
    ASSERT_TRUE(waitUntil([&] { return subscriber.messages().size() >= MqttPublisher::maxQueued; }, 10000));
    runEventsFor(300);

    std::vector<qint64> elapsed;
    for (const MqttSubscriber::Message &message : subscriber.messages())
        elapsed.push_back(QJsonDocument::fromJson(message.payload).object().value(QStringLiteral("elapsed_s")).toInteger());
    std::vector<qint64> newest(MqttPublisher::maxQueued);
    std::iota(newest.begin(), newest.end(), qint64(seconds - int(MqttPublisher::maxQueued) + 1));
    EXPECT_EQ(elapsed, newest);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[1].contains(QStringLiteral("again"))) << qPrintable(notices[1]);
    EXPECT_TRUE(notices[1].contains(QStringLiteral("100 state messages"))) << qPrintable(notices[1]);
    publisher.finish();
}

// Something other than a broker on the port (here a web server's refusal): the notice says
// so rather than give a system error that did not happen.
TEST(MqttPublisherTest, aPortWithNoBrokerBehindItIsNamedAsSuch)
{
    QTcpServer web;
    ASSERT_TRUE(web.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&web, &QTcpServer::newConnection, [&web] {
        QTcpSocket *client = web.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
            client->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
        });
    });
    StationWatch watch;
    StationStatus status(QStringLiteral("no-broker"), &watch);
    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = web.serverPort();
    MqttPublisher publisher(settings, &status);
    QStringList notices;
    QObject::connect(&publisher, &MqttPublisher::notice, [&notices](const QString &text) { notices << text; });
    ASSERT_TRUE(publisher.start().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, 5000));
    EXPECT_TRUE(notices.front().contains(QStringLiteral("is this an MQTT broker's port?"))) << qPrintable(notices.front());
    EXPECT_FALSE(notices.front().contains(QStringLiteral("Success"))) << qPrintable(notices.front());
    publisher.finish();
}

// A name lookup can take seconds (a .local broker that is off, a resolver that does not
// answer): it is never made on the event loop, neither at the first attempt nor on retrying.
TEST(MqttPublisherTest, aBrokerNameIsLookedUpOffTheEventLoop)
{
    StationWatch watch;
    StationStatus status(QStringLiteral("lookup"), &watch);
    MqttPublisher::Settings settings;
    settings.host = QString::fromLatin1(unresolvableHost);
    MqttPublisher publisher(settings, &status);
    QStringList notices;
    QObject::connect(&publisher, &MqttPublisher::notice, [&notices](const QString &text) { notices << text; });
    ASSERT_TRUE(publisher.start().isEmpty());
    ASSERT_TRUE(waitUntil([] { return lookups >= 2; }, 10000)) << lookups;
    EXPECT_EQ(lookupsOnMainThread, 0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.front().startsWith(QStringLiteral("MQTT: cannot reach the broker at broker.unresolvable.test:1883")))
        << qPrintable(notices.front());
    publisher.finish();
}

// A short first second is not counted: every window then holds no counted second, and the
// state and the metrics give it no rate rather than a rate of 0 with an interval of 0.
TEST(StationStatusTest, aWindowWithoutACountedSecondHasNoRate)
{
    FollowedSession station(QStringLiteral("short"));
    const StationStatus &status = station.status;
    MetricsServer metrics(&status);
    ASSERT_TRUE(station.session.start(QStringLiteral("5")));
    std::vector<std::uint8_t> half = secondWithPulses(0);
    half.resize(half.size() / 2);
    station.capture.returnBuffer(0, half);
    ASSERT_TRUE(status.lastReading());
    ASSERT_FALSE(status.lastReading()->report.counted);

    const QJsonObject averages = status.stateJson().value(QStringLiteral("averages")).toObject();
    ASSERT_EQ(averages.size(), int(StationStatus::windowCount));
    for (const QJsonValue &window : averages) {
        const QJsonObject average = window.toObject();
        EXPECT_EQ(average.value(QStringLiteral("seconds")).toInteger(), 0);
        for (const char *key : {"cpm", "cpm_low", "cpm_high", "dose", "dose_low", "dose_high"})
            EXPECT_TRUE(average.value(QLatin1String(key)).isNull()) << key;
    }
    const QByteArray text = metrics.metricsText();
    EXPECT_FALSE(text.contains("kovarin_average_cpm{")) << text.constData();
    EXPECT_FALSE(text.contains("kovarin_average_dose_microsieverts_per_hour{")) << text.constData();
    EXPECT_TRUE(text.contains("kovarin_average_counted_seconds{window=\"1m\"} 0\n")) << text.constData();

    // The next, whole second gives every window its rate.
    station.capture.returnBuffer(1, secondWithPulses(2));
    const QJsonObject minute =
        status.stateJson().value(QStringLiteral("averages")).toObject().value(QStringLiteral("1m")).toObject();
    EXPECT_DOUBLE_EQ(minute.value(QStringLiteral("cpm")).toDouble(), 120.0);
    EXPECT_TRUE(metrics.metricsText().contains("kovarin_average_cpm{window=\"1m\"} 120\n"));
}

// A metrics sample's value, read from the exposition text; nothing when absent.
std::optional<double> sampleValue(const QByteArray &text, const QByteArray &series)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(series + ' '))
            return line.mid(series.size() + 1).toDouble();
    }
    return std::nullopt;
}

TEST(StationStatusTest, theNetRateAboveTheBackgroundAndTheDoseReceivedArePublished)
{
    // A background of 30 CPM over 7 days, then a minute of 40 counts: 10 CPM net, above its
    // decision threshold of 9.0097 CPM (the net rate's table of worked cases).
    FollowedSession station(QStringLiteral("net"));
    const StationStatus &status = station.status;
    MetricsServer metrics(&status);
    station.session.setBackground(NetRate::Counting{302'400, 604'800.0});
    ASSERT_TRUE(station.session.start(QStringLiteral("5")));
    for (int s = 0; s < 60; ++s)
        station.capture.returnBuffer(std::int16_t(s % FakeCapture::bufferTotal), secondWithPulses(s < 40 ? 1 : 0));

    const QJsonObject net = status.stateJson().value(QStringLiteral("net")).toObject();
    EXPECT_NEAR(net[QStringLiteral("background")][QStringLiteral("cpm")].toDouble(), 30.0, 1e-9);
    const QJsonObject minute = net[QStringLiteral("1m")].toObject();
    EXPECT_NEAR(minute[QStringLiteral("cpm")].toDouble(), 10.0, 1e-9);
    EXPECT_NEAR(minute[QStringLiteral("decision_threshold_cpm")].toDouble(), 9.009681, 1e-5);
    EXPECT_NEAR(minute[QStringLiteral("detection_limit_cpm")].toDouble(), 20.724906, 1e-5);
    EXPECT_TRUE(minute[QStringLiteral("above")].toBool());
    // Through a sensitivity of 5 cps per µSv/h: 10 CPM is 1/30 µSv/h.
    EXPECT_NEAR(minute[QStringLiteral("dose")].toDouble(), 10.0 / 60.0 / 5.0, 1e-9);

    QByteArray text = metrics.metricsText();
    EXPECT_NEAR(sampleValue(text, "kovarin_background_cpm").value_or(-1), 30.0, 1e-6) << text.constData();
    EXPECT_NEAR(sampleValue(text, "kovarin_net_cpm{window=\"1m\"}").value_or(-1), 10.0, 1e-6);
    EXPECT_NEAR(sampleValue(text, "kovarin_net_decision_threshold_cpm{window=\"1m\"}").value_or(-1), 9.009681, 1e-5);
    EXPECT_EQ(sampleValue(text, "kovarin_above_background{window=\"1m\"}"), 1.0);
    EXPECT_FALSE(sampleValue(text, "kovarin_dose_received_microsieverts{period=\"since\"}"));

    DoseReceived::Totals totals;
    totals.sinceUtcMilliseconds = 1'700'000'000'000;
    totals.since = DoseReceived::of({108.0, 10'800, 10'800, 10'800, 7200}, 0.1);
    station.station.status().setDoseTotals(totals);
    text = metrics.metricsText();
    EXPECT_NEAR(sampleValue(text, "kovarin_dose_received_microsieverts{period=\"since\"}").value_or(-1), 0.03, 1e-9);
    EXPECT_NEAR(sampleValue(text, "kovarin_dose_received_missing_hours{period=\"since\"}").value_or(-1), 0.0, 1e-9);
    const QJsonObject dose = status.stateJson().value(QStringLiteral("dose_received")).toObject();
    EXPECT_NEAR(dose[QStringLiteral("since_usv")].toDouble(), 0.03, 1e-12);
    EXPECT_EQ(dose[QStringLiteral("since")].toString(), QStringLiteral("2023-11-14T22:13:20Z"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    mainThread = std::this_thread::get_id();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
