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
        elapsed.push_back(QJsonDocument::fromJson(message.payload).object().value(QStringLiteral("elapsedSeconds")).toInteger());
    std::vector<qint64> newest(MqttPublisher::maxQueued);
    std::iota(newest.begin(), newest.end(), qint64(seconds - int(MqttPublisher::maxQueued) + 1));
    EXPECT_EQ(elapsed, newest);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_TRUE(notices[1].contains(QStringLiteral("again"))) << qPrintable(notices[1]);
    EXPECT_TRUE(notices[1].contains(QStringLiteral("100 state messages"))) << qPrintable(notices[1]);
    publisher.finish();
}

// A measurement that stops is no station at work: its last state holds no alarm, and Home
// Assistant is told "offline", retained, until the next Start says "online" again.
TEST(MqttPublisherTest, aStoppedMeasurementIsOfflineAndHoldsNoCondition)
{
    WorkingDirectory directory;
    ASSERT_TRUE(directory.isValid());
    MqttBroker broker;
    ASSERT_TRUE(broker.start());
    MqttSubscriber subscriber(broker.port(), {"kovarin/stops/#"});
    ASSERT_TRUE(subscriber.waitForSubscriptions(5000));
    FollowedSession station(QStringLiteral("stops"));
    StationWatch::Settings alarms;
    alarms.windowSeconds = 60;
    station.station.watch().setSettings(alarms);
    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    settings.intervalSeconds = 1;
    MqttPublisher publisher(settings, &station.status);
    ASSERT_TRUE(publisher.start().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return publisher.isConnected(); }, 5000));
    const auto availability = [&] {
        const std::vector<MqttSubscriber::Message> said = subscriber.messagesOn(publisher.availabilityTopic());
        return said.empty() ? QByteArray() : said.back().payload;
    };
    // Before Start nothing is measured.
    EXPECT_TRUE(waitUntil([&] { return availability() == "offline"; }, 5000));

    // 50 counts a second at 5 cps per µSv/h: 10 µSv/h, far above the warn level.
    ASSERT_TRUE(station.session.start(QStringLiteral("5")));
    for (int s = 0; s < 30; ++s)
        station.capture.returnBuffer(std::int16_t(s % FakeCapture::bufferTotal), secondWithPulses(50));
    ASSERT_TRUE(station.station.watch().isActive(StationWatch::Condition::Warn));
    EXPECT_TRUE(waitUntil([&] { return availability() == "online"; }, 5000));

    station.session.stop();
    ASSERT_TRUE(waitUntil([&] { return availability() == "offline"; }, 5000));
    runEventsFor(200);
    const std::vector<MqttSubscriber::Message> states = subscriber.messagesOn(publisher.stateTopic());
    ASSERT_GE(states.size(), 2u);
    const QJsonObject before = QJsonDocument::fromJson(states[states.size() - 2].payload).object();
    const QJsonObject last = QJsonDocument::fromJson(states.back().payload).object();
    const auto alarm = [](const QJsonObject &state) {
        return state.value(QStringLiteral("station")).toObject().value(QStringLiteral("alarm")).toObject();
    };
    EXPECT_TRUE(alarm(before).value(QStringLiteral("warn")).toBool());
    EXPECT_FALSE(last.value(QStringLiteral("measuring")).toBool());
    EXPECT_FALSE(alarm(last).value(QStringLiteral("warn")).toBool());
    EXPECT_FALSE(alarm(last).value(QStringLiteral("alert")).toBool());

    // A later subscriber finds "offline", and the next Start brings "online" back.
    MqttSubscriber later(broker.port(), {"kovarin/stops/availability"});
    ASSERT_TRUE(later.waitForMessages([](const auto &messages) { return !messages.empty(); }, 5000));
    EXPECT_EQ(later.messages().front().payload, "offline");
    ASSERT_TRUE(station.session.start(QStringLiteral("5")));
    station.capture.returnBuffer(0, secondWithPulses(1));
    EXPECT_TRUE(waitUntil([&] { return availability() == "online"; }, 5000));
    publisher.finish();
}

class MqttIncoming : public testing::TestWithParam<bool>
{
};

// Anyone on the broker can publish to the topics the meter takes in: a message past the
// bound is left unread, the connection ended and made again, said once each way; with TLS
// (a second listener of the broker's) as without.
TEST_P(MqttIncoming, aMessageTooLargeFromTheBrokerIsRefusedUnread)
{
    const bool tls = GetParam();
    const quint16 tlsPort = MqttBroker::freePort();
    MqttBroker broker(QStringLiteral("allow_anonymous true\nlistener %1 127.0.0.1\n").arg(tlsPort) + MqttBroker::tlsFiles());
    ASSERT_TRUE(broker.makeCertificates());
    ASSERT_TRUE(broker.start()) << qPrintable(broker.log());
    StationWatch watch;
    StationStatus status(QStringLiteral("large"), &watch);
    MqttPublisher::Settings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = tls ? tlsPort : broker.port();
    settings.tls = tls;
    if (tls)
        settings.caFile = broker.directory() + QStringLiteral("/ca.pem");
    MqttPublisher publisher(settings, &status);
    QStringList notices;
    QObject::connect(&publisher, &MqttPublisher::notice, [&notices](const QString &text) { notices << text; });
    ASSERT_TRUE(publisher.start().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return publisher.isConnected(); }, 5000));
    MqttSubscriber sender(broker.port(), {});
    ASSERT_TRUE(waitUntil([&] { return sender.waitForSubscriptions(0); }, 5000));
    sender.publish("homeassistant/status", QByteArray(1024 * 1024, 'x'));
    ASSERT_TRUE(waitUntil([&] { return notices.size() >= 3; }, 10000)) << qPrintable(notices.join(QLatin1Char('\n')));
    EXPECT_TRUE(notices[1].startsWith(QStringLiteral("MQTT: the broker sent a message of 10485")))
        << qPrintable(notices[1]);
    EXPECT_TRUE(notices[1].contains(QStringLiteral("more than the 4096 taken"))) << qPrintable(notices[1]);
    EXPECT_TRUE(notices[2].contains(QStringLiteral("connected to the broker at 127.0.0.1:%1 again").arg(settings.port)))
        << qPrintable(notices[2]);
    EXPECT_TRUE(publisher.isConnected());
    // A message that fits is taken in as before: Home Assistant's birth brings the configs.
    MqttSubscriber configs(broker.port(), {"homeassistant/sensor/large-cpm/config"});
    ASSERT_TRUE(configs.waitForSubscriptions(5000));
    runEventsFor(200);
    const std::size_t retained = configs.messages().size();
    sender.publish("homeassistant/status", "online");
    EXPECT_TRUE(waitUntil([&] { return configs.messages().size() > retained; }, 5000));
    EXPECT_EQ(notices.size(), 3);
    publisher.finish();
}

INSTANTIATE_TEST_SUITE_P(Transports, MqttIncoming, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "tls" : "plain"; });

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
// state and the metrics give it no rate rather than a rate of 0 with an interval of 0; nor is
// a window's mean given before it holds counted seconds enough to be that mean.
TEST(StationStatusTest, aWindowWithoutCountedSecondsEnoughHasNoRate)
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
        for (const char *key : {"cpm", "cpmLower95", "cpmUpper95", "dose", "doseLower95", "doseUpper95"})
            EXPECT_TRUE(average.value(QLatin1String(key)).isNull()) << key;
    }
    const QByteArray text = metrics.metricsText();
    EXPECT_FALSE(text.contains("kovarin_average_cpm{")) << text.constData();
    EXPECT_FALSE(text.contains("kovarin_average_dose_microsieverts_per_hour{")) << text.constData();
    EXPECT_TRUE(text.contains("kovarin_average_counted_seconds{window=\"1m\"} 0\n")) << text.constData();

    // Whole seconds give the mean since Start its rate at once, and a window its rate once it
    // holds half its length: the 1-minute mean after 30 s, the 5-minute one not yet.
    const auto averageCpm = [&](const char *window) {
        return status.stateJson().value(QStringLiteral("averages")).toObject().value(QLatin1String(window)).toObject().value(
            QStringLiteral("cpm"));
    };
    for (int second = 1; second < 30; ++second)
        station.capture.returnBuffer(std::int16_t(second % FakeCapture::bufferTotal), secondWithPulses(2));
    EXPECT_DOUBLE_EQ(averageCpm("sinceStart").toDouble(), 120.0);
    EXPECT_TRUE(averageCpm("1min").isNull());
    EXPECT_FALSE(metrics.metricsText().contains("kovarin_average_cpm{window=\"1m\"}"));
    station.capture.returnBuffer(30 % FakeCapture::bufferTotal, secondWithPulses(2));
    EXPECT_DOUBLE_EQ(averageCpm("1min").toDouble(), 120.0);
    EXPECT_TRUE(averageCpm("5min").isNull());
    EXPECT_TRUE(metrics.metricsText().contains("kovarin_average_cpm{window=\"1m\"} 120\n"));
    EXPECT_FALSE(metrics.metricsText().contains("kovarin_average_cpm{window=\"5m\"}"));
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

    const QJsonObject state = status.stateJson();
    EXPECT_NEAR(state[QStringLiteral("background")][QStringLiteral("cpm")].toDouble(), 30.0, 1e-9);
    const QJsonObject net = state.value(QStringLiteral("net")).toObject();
    const QJsonObject minute = net[QStringLiteral("1min")].toObject();
    EXPECT_NEAR(minute[QStringLiteral("cpm")].toDouble(), 10.0, 1e-9);
    EXPECT_NEAR(minute[QStringLiteral("decisionThresholdCpm")].toDouble(), 9.009681, 1e-5);
    EXPECT_NEAR(minute[QStringLiteral("detectionLimitCpm")].toDouble(), 20.724906, 1e-5);
    EXPECT_TRUE(minute[QStringLiteral("aboveBackground")].toBool());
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
    const QJsonObject dose = status.stateJson().value(QStringLiteral("doseReceived")).toObject();
    EXPECT_NEAR(dose[QStringLiteral("sinceMicrosieverts")].toDouble(), 0.03, 1e-12);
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
