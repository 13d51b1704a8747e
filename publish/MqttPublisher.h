#pragma once

#include "RetryBackoff.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostInfo>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

struct Reading;
class StationStatus;
struct mosquitto;
struct mosquitto_message;

// Publishes the station's state to an MQTT broker through libmosquitto, with Home Assistant
// discovery, on the program's own event loop: the client's socket is watched by socket
// notifiers and a one-second timer runs its keep-alive, so nothing ever waits on the broker.
//
// Topics, under <prefix>/<station>/: "state" (JSON, every `intervalSeconds` handled seconds
// and at once when an alarm or health condition changes or the measurement stops),
// "availability" (retained: "online" while measuring, "offline" when stopped, while a lost
// input is tried again, at the end, and as the last will when the program dies) and
// "presence" (this meter's client id, on connecting, so that two meters publishing as one
// station find each other). Discovery configs are retained under
// homeassistant/sensor|binary_sensor/<station>-<key>/config and sent again whenever
// homeassistant/status says "online".
//
// The client id is the station id and a suffix made for this process, so that two meters of
// one station id (the service and the window of one user) never knock each other off the
// broker; they are told of each other instead.
//
// A broker that is down or goes away never holds up anything: its name is looked up in the
// background before each attempt (the library's own lookup blocks), the client reconnects with a
// doubling delay (1 s up to 60 s), says each new reason once and once that it is back, and
// keeps at most `maxQueued` state messages while it cannot send, dropping the oldest.
class MqttPublisher : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString host;
        int port = 0; // 0: 1883, or 8883 with TLS
        QString user;
        QString password; // read from a file or the environment, never from the command line
        bool tls = false;
        QString caFile;   // trusted CA certificates (PEM); without it the system's
        QString certFile; // a client certificate and its key (PEM), both or neither
        QString keyFile;
        QString prefix = QStringLiteral("kovarin");
        int intervalSeconds = 10;
    };

    static constexpr std::size_t maxQueued = 300;
    static constexpr int keepAliveSeconds = 30;
    static constexpr int firstRetrySeconds = 1;
    static constexpr int lastRetrySeconds = 60;
    // The largest message taken from the broker: what it sends us (Home Assistant's status,
    // another meter's client id) is a few bytes; a larger one ends the connection.
    static constexpr int maxIncomingBytes = 4096;
    // Home Assistant takes a sensor for unavailable when no state came for this many intervals.
    static constexpr int expireIntervals = 3;
    // How long the end of the program waits to hand over what is queued.
    static constexpr int finishMilliseconds = 5000;
    static constexpr const char *discoveryPrefix = "homeassistant";

    MqttPublisher(Settings settings, const StationStatus *status, QObject *parent = nullptr);
    ~MqttPublisher() override;

    // Sets the client up and starts connecting in the background. Returns why the settings
    // cannot be used (a TLS file the library refuses), or an empty text.
    QString start();
    // Hands over what is queued, publishes "offline" and disconnects, waiting on the event
    // loop for at most `milliseconds`.
    void finish(int milliseconds = finishMilliseconds);

    QString stateTopic() const { return topic(QStringLiteral("state")); }
    QString availabilityTopic() const { return topic(QStringLiteral("availability")); }
    QString presenceTopic() const { return topic(QStringLiteral("presence")); }
    // This meter's name on the broker: the station id and a suffix of this process.
    const QString &clientId() const { return m_clientId; }
    // Every discovery config: its topic and its JSON payload.
    QList<QPair<QString, QByteArray>> discoveryMessages() const;
    bool isConnected() const { return m_connected; }

signals:
    // Something the user should hear about: the broker lost, back, or refusing; another meter
    // publishing as this station.
    void notice(const QString &message, RetryBackoff::Notice kind);

private:
    static void onConnectCallback(mosquitto *client, void *self, int result);
    static void onDisconnectCallback(mosquitto *client, void *self, int result);
    static void onMessageCallback(mosquitto *client, void *self, const mosquitto_message *message);

    QString topic(const QString &leaf) const;
    QString brokerName() const;
    void connectToBroker();
    void onHostLookedUp(const QHostInfo &info);
    void connectNow();
    void scheduleRetry(const QString &reason, const QString &notice);
    void publishAvailability();
    void onMeasuringChanged(bool measuring);
    void waitOnEventLoop(const std::function<bool()> &done, const QDeadlineTimer &deadline);
    bool nextPacketReadable();
    void serviceSocket();
    void syncNotifiers();
    void dropNotifiers();
    void onConnected(int result);
    void onDisconnected(int result);
    void onMessage(const QString &topic, const QByteArray &payload);

    void onUpdated(const Reading &reading);
    // The library's pings and time-outs, once a second.
    void keepAlive();
    void announce();
    void publishNow(const QString &topic, const QByteArray &payload, bool retain);
    void enqueueState();
    void pump();

    Settings m_settings;
    const StationStatus *m_status;
    mosquitto *m_client = nullptr;
    int m_socket = -1;
    QPointer<QSocketNotifier> m_readNotifier;
    QPointer<QSocketNotifier> m_writeNotifier;
    QTimer m_keepAlive;
    // Looks again at a packet that has not arrived whole.
    QTimer m_partialPacket;
    RetryBackoff m_retry{firstRetrySeconds, lastRetrySeconds};
    QString m_clientId;
    bool m_connectCalled = false;
    bool m_everConnected = false;
    bool m_connected = false;
    // The broker's refusal of the last attempt, which its closing the connection repeats.
    QString m_refusal;
    // Why this side ended the connection, which the library's report of its end then carries.
    QString m_dropReason;
    bool m_conditionsChanged = false;
    // Other meters' client ids seen on the presence topic, each said once.
    QStringList m_othersSaid;
    bool m_finishing = false;
    // State payloads not yet handed to the library, oldest first.
    std::deque<QByteArray> m_queue;
    std::int64_t m_dropped = 0;
};
