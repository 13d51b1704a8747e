#include "MqttPublisher.h"

#include "Reading.h"
#include "ReadingJson.h"
#include "StationStatus.h"
#include "StationWatch.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <mosquitto.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr int qosAtMostOnce = 0;
constexpr int qosAtLeastOnce = 1;
// How often the library's pings and time-outs are looked after, and how much later than that
// the timer is put back at each reading, so that the next reading comes first.
constexpr int serviceIntervalMilliseconds = 1000;
constexpr int readingSlackMilliseconds = 250;

QString errorText(int result)
{
    if (result == MOSQ_ERR_ERRNO) {
        // The library also ends a connection that answers with no MQTT this way, with no
        // system error behind it: strerror(0) would call that "Success".
        if (errno == 0)
            return QStringLiteral("the connection ended with no reason given; is this an MQTT broker's port?");
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // This library's own text for it is "Unknown error.".
    if (result == MOSQ_ERR_KEEPALIVE)
        return QStringLiteral("the broker did not answer within the keep-alive time of %1 s")
            .arg(MqttPublisher::keepAliveSeconds);
    return QString::fromUtf8(mosquitto_strerror(result));
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One entity that Home Assistant is told about.
struct Entity
{
    const char *component; // "sensor" or "binary_sensor"
    QString key;
    QString name;          // after "Kovarin <station> "
    QString valueTemplate;
    QString unit;          // sensors only
    QString stateClass;    // sensors only
    QString icon;          // sensors only
    int precision = -1;    // sensors only: decimals shown
    QString deviceClass;   // binary sensors only
    QString attributes;    // a JSON attributes template, or empty
    bool diagnostic = false;
};

QList<Entity> entities()
{
    const QString rate = QStringLiteral("mdi:radioactive");
    QList<Entity> list;
    list.append({"sensor", QStringLiteral("cpm"), QStringLiteral("CPM"), QStringLiteral("{{ value_json.cpm }}"),
                 QStringLiteral("CPM"), QStringLiteral("measurement"), rate, 0, {}, {}});
    list.append({"sensor", QStringLiteral("dose"), QStringLiteral("dose rate"), QStringLiteral("{{ value_json.dose }}"),
                 QStringLiteral("µSv/h"), QStringLiteral("measurement"), rate, 3, {}, {}});
    list.append({"sensor", QStringLiteral("total"), QStringLiteral("total count"),
                 QStringLiteral("{{ value_json.totalCount }}"), {}, QStringLiteral("total_increasing"),
                 QStringLiteral("mdi:counter"), 0, {}, {}});
    for (std::size_t w = 0; w < RateAverages::windowSeconds.size(); ++w) {
        const QString window = StationStatus::windowKey(w);
        const QString average = ReadingJson::windowName(w);
        const QString minutes = QString::number(RateAverages::windowSeconds[w] / 60);
        const QString attributes = QStringLiteral("{{ value_json.averages['%1'] | tojson }}").arg(average);
        list.append({"sensor", QStringLiteral("cpm_%1").arg(window), QStringLiteral("CPM, %1-minute mean").arg(minutes),
                     QStringLiteral("{{ value_json.averages['%1'].cpm }}").arg(average), QStringLiteral("CPM"),
                     QStringLiteral("measurement"), rate, 1, {}, attributes});
        list.append({"sensor", QStringLiteral("dose_%1").arg(window),
                     QStringLiteral("dose rate, %1-minute mean").arg(minutes),
                     QStringLiteral("{{ value_json.averages['%1'].dose }}").arg(average), QStringLiteral("µSv/h"),
                     QStringLiteral("measurement"), rate, 3, {}, attributes});
    }
    // The net rate above the learned background, over the alarms' default window, and
    // whether it is above the decision threshold; the dose received since the start date.
    list.append({"sensor", QStringLiteral("net_cpm_5m"), QStringLiteral("net CPM above background, 5-minute mean"),
                 QStringLiteral("{{ value_json.net['5min'].cpm }}"), QStringLiteral("CPM"),
                 QStringLiteral("measurement"), rate, 1, {}, QStringLiteral("{{ value_json.net | tojson }}")});
    // Above the decision threshold is a finding about the place, neither an alarm nor a fault.
    list.append({"binary_sensor", QStringLiteral("above_background"), QStringLiteral("above background"),
                 QStringLiteral("{{ 'ON' if value_json.net['5min'] and value_json.net['5min'].aboveBackground else "
                                "'OFF' }}"),
                 {}, {}, {}, -1, {}, {}});
    list.append({"sensor", QStringLiteral("dose_received"), QStringLiteral("dose received"),
                 QStringLiteral("{{ value_json.doseReceived.sinceMicrosieverts }}"), QStringLiteral("µSv"),
                 QStringLiteral("total_increasing"), rate, 3, {}, QStringLiteral("{{ value_json.doseReceived | tojson }}")});
    // Named by a switch over every condition, so that a new one cannot go undiscovered.
    const auto nameOf = [](StationWatch::Condition condition) {
        switch (condition) {
        case StationWatch::Condition::Warn:
            return "Warn alarm";
        case StationWatch::Condition::Alert:
            return "Alert alarm";
        case StationWatch::Condition::NoPulses:
            return "No pulses";
        case StationWatch::Condition::MissedPulses:
            return "Missed pulses";
        case StationWatch::Condition::Flat:
            return "Flat input";
        case StationWatch::Condition::Clipping:
            return "Clipping input";
        case StationWatch::Condition::Storm:
            return "Noise storm";
        case StationWatch::Condition::Saturated:
            return "Saturated tube";
        case StationWatch::Condition::Rise:
            return "Rise above background";
        case StationWatch::Condition::NotPoisson:
            return "Counts not Poisson";
        }
        return "";
    };
    for (const StationWatch::Condition condition : StationWatch::conditions) {
        const QString key = StationWatch::key(condition);
        const bool alarm = StationWatch::isAlarm(condition);
        // ON is a fault either way: an alarm is a matter of safety, the tube's health a problem.
        list.append({"binary_sensor", key, QString::fromUtf8(nameOf(condition)),
                     QStringLiteral("{{ 'ON' if value_json.station.%1.%2 else 'OFF' }}")
                         .arg(alarm ? QStringLiteral("alarm") : QStringLiteral("health"), key),
                     {}, {}, {}, -1, alarm ? QStringLiteral("safety") : QStringLiteral("problem"), {}, !alarm});
    }
    return list;
}

// A process's own suffix for the client id: random, so that meters on two computers, or a
// meter that restarts at once, never share one.
QString processSuffix()
{
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

} // namespace

MqttPublisher::MqttPublisher(Settings settings, const StationStatus *status, QObject *parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_status(status)
    , m_clientId(status->stationId() + QLatin1Char('-') + processSuffix())
{
    if (m_settings.port == 0)
        m_settings.port = m_settings.tls ? 8883 : 1883;
    mosquitto_lib_init();
    // The library's pings and time-outs are looked after once a second: from each reading
    // while readings come, and otherwise from this timer, which then never wakes the process
    // on its own.
    m_keepAlive.setTimerType(Qt::PreciseTimer);
    m_keepAlive.setInterval(serviceIntervalMilliseconds);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        m_keepAlive.start(serviceIntervalMilliseconds);
        keepAlive();
    });
    m_partialPacket.setSingleShot(true);
    m_partialPacket.setInterval(20);
    connect(&m_partialPacket, &QTimer::timeout, this, &MqttPublisher::serviceSocket);
    connect(&m_retry, &RetryBackoff::attempt, this, &MqttPublisher::connectToBroker);
    connect(m_status, &StationStatus::updated, this, &MqttPublisher::onUpdated);
    connect(m_status, &StationStatus::conditionsChanged, this, [this] { m_conditionsChanged = true; });
    connect(m_status, &StationStatus::measuringChanged, this, &MqttPublisher::onMeasuringChanged);
}

MqttPublisher::~MqttPublisher()
{
    dropNotifiers();
    if (m_client)
        mosquitto_destroy(m_client);
    mosquitto_lib_cleanup();
}

QString MqttPublisher::topic(const QString &leaf) const
{
    return QStringLiteral("%1/%2/%3").arg(m_settings.prefix, m_status->stationId(), leaf);
}

QString MqttPublisher::brokerName() const
{
    return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
}

QString MqttPublisher::start()
{
    const QByteArray clientId = m_clientId.toUtf8();
    m_client = mosquitto_new(clientId.constData(), true, this);
    if (!m_client)
        return QStringLiteral("Cannot make an MQTT client: %1").arg(errorText(MOSQ_ERR_ERRNO));
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_client, &MqttPublisher::onConnectCallback);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnectCallback);
    mosquitto_message_callback_set(m_client, &MqttPublisher::onMessageCallback);

    const QByteArray will = availabilityTopic().toUtf8();
    mosquitto_will_set(m_client, will.constData(), 7, "offline", qosAtLeastOnce, true);
    if (!m_settings.user.isEmpty()) {
        const QByteArray user = m_settings.user.toUtf8();
        const QByteArray password = m_settings.password.toUtf8();
        mosquitto_username_pw_set(m_client, user.constData(), m_settings.password.isEmpty() ? nullptr : password.constData());
    }
    if (m_settings.tls) {
        int result = MOSQ_ERR_SUCCESS;
        if (m_settings.caFile.isEmpty()) {
            result = mosquitto_int_option(m_client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            const QByteArray ca = m_settings.caFile.toLocal8Bit();
            const QByteArray cert = m_settings.certFile.toLocal8Bit();
            const QByteArray key = m_settings.keyFile.toLocal8Bit();
            result = mosquitto_tls_set(m_client, ca.constData(), nullptr, cert.isEmpty() ? nullptr : cert.constData(),
                                       key.isEmpty() ? nullptr : key.constData(), nullptr);
        }
        if (result != MOSQ_ERR_SUCCESS)
            return QStringLiteral("Cannot use the MQTT TLS settings: %1").arg(errorText(result));
    }
    m_keepAlive.start();
    // From the event loop, once whoever listens to notice() is connected.
    QTimer::singleShot(0, this, &MqttPublisher::connectToBroker);
    return {};
}

void MqttPublisher::connectToBroker()
{
    if (!m_client || m_finishing)
        return;
    // The library looks a name up itself and blocks meanwhile, for seconds when the name does
    // not resolve (a .local broker that is switched off, a resolver that does not answer), at
    // every attempt. A lookup in the background first keeps that off the event loop; the
    // library's own lookup then finds a name that has just resolved. An address needs none.
    if (QHostAddress address; address.setAddress(m_settings.host)) {
        connectNow();
        return;
    }
    QHostInfo::lookupHost(m_settings.host, this, &MqttPublisher::onHostLookedUp);
}

void MqttPublisher::onHostLookedUp(const QHostInfo &info)
{
    if (!m_client || m_finishing)
        return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        scheduleRetry(info.errorString(), {});
        return;
    }
    connectNow();
}

void MqttPublisher::connectNow()
{
    const QByteArray host = m_settings.host.toUtf8();
    // The first call sets host and port; later ones reuse them.
    const int result = m_connectCalled
        ? mosquitto_reconnect_async(m_client)
        : mosquitto_connect_async(m_client, host.constData(), m_settings.port, keepAliveSeconds);
    m_connectCalled = true;
    m_refusal.clear();
    if (result != MOSQ_ERR_SUCCESS) {
        scheduleRetry(errorText(result), {});
        return;
    }
    syncNotifiers();
}

void MqttPublisher::scheduleRetry(const QString &reason, const QString &notice)
{
    dropNotifiers();
    if (m_finishing)
        return;
    // Each new reason is said once: a refusal after a lost connection, or a broker that is
    // gone after refusing, is news; the same refusal at every attempt is not.
    if (m_retry.failed(reason))
        emit this->notice(notice.isEmpty()
                              ? QStringLiteral("MQTT: cannot reach the broker at %1 (%2); trying again in the background.")
                                    .arg(brokerName(), reason)
                              : notice,
                          RetryBackoff::Notice::Problem);
}

void MqttPublisher::serviceSocket()
{
    if (!m_client || m_socket < 0)
        return;
    // The library's own parts of its loop, each returning at once: it reads only a packet
    // that has arrived whole and is no larger than the bound, writes what it can, and pings
    // and times out.
    if (nextPacketReadable())
        mosquitto_loop_read(m_client, 1);
    if (m_client && mosquitto_socket(m_client) >= 0 && mosquitto_want_write(m_client))
        mosquitto_loop_write(m_client, 1);
    if (m_client && mosquitto_socket(m_client) >= 0)
        mosquitto_loop_misc(m_client);
    syncNotifiers();
    pump();
}

void MqttPublisher::keepAlive()
{
    // Only the library's pings and time-outs: reading and writing wait for the socket's
    // notifiers, which say when there is anything to do.
    if (!m_client || m_socket < 0)
        return;
    mosquitto_loop_misc(m_client);
    syncNotifiers();
    pump();
}

bool MqttPublisher::nextPacketReadable()
{
    // The next bytes the library would read: over TLS the decrypted ones (of the record at
    // hand), once the handshake, which the library drives, is over.
    std::array<unsigned char, maxIncomingBytes + 5> ahead;
    auto *tls = static_cast<SSL *>(mosquitto_ssl_get(m_client));
    int peeked = 0;
    if (tls) {
        if (!SSL_is_init_finished(tls))
            return true;
        peeked = SSL_peek(tls, ahead.data(), int(ahead.size()));
        if (peeked <= 0) {
            const int error = SSL_get_error(tls, peeked);
            return error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE; // the end, or an error
        }
    } else {
        const ssize_t got = ::recv(m_socket, ahead.data(), ahead.size(), MSG_PEEK | MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
            return true; // the end, or an error: the library says which
        if (got < 0)
            return false;
        peeked = int(got);
    }

    // Every packet whose head is in view: its first byte and its length, 1 to 4 bytes of 7
    // bits each, low ones first. The library may read on past the first within one record.
    qint64 firstPacketBytes = -1;
    qint64 packetsEnd = 0; // where the last packet whose head is in view ends
    for (qint64 at = 0; at < peeked;) {
        qint64 length = 0;
        int lengthBytes = 0;
        bool complete = false;
        for (int k = 1; at + k < peeked && k <= 4; ++k) {
            length += qint64(ahead[std::size_t(at + k)] & 0x7f) << (7 * (k - 1));
            lengthBytes = k;
            if ((ahead[std::size_t(at + k)] & 0x80) == 0) {
                complete = true;
                break;
            }
        }
        if (!complete)
            break;
        if (length > maxIncomingBytes) {
            // Left unread: the connection ends, and the retry says why.
            m_dropReason = QStringLiteral("the broker sent a message of %1 bytes, more than the %2 taken")
                               .arg(length)
                               .arg(maxIncomingBytes);
            mosquitto_disconnect(m_client);
            return false;
        }
        if (firstPacketBytes < 0)
            firstPacketBytes = 1 + lengthBytes + length;
        at += 1 + lengthBytes + length;
        packetsEnd = at;
    }
    // On the socket the library reads one packet, which must be whole; over TLS it reads on
    // through whatever the record holds, so the record must hold whole packets only (a broker
    // sends each of its packets, these being small, in a record of its own).
    if (firstPacketBytes > 0 && (tls ? packetsEnd == peeked : firstPacketBytes <= peeked))
        return true;
    // A peer that has closed its side will send no more: the library reads what there is and
    // finds the end (something that is no broker, answering in its own protocol).
    pollfd closed{m_socket, POLLRDHUP, 0};
    if (::poll(&closed, 1, 0) > 0 && (closed.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return true;
    // Not whole yet: looked at again shortly, not at every wakeup of the socket (the library's
    // keep-alive ends a connection whose packet never completes).
    if (m_readNotifier)
        m_readNotifier->setEnabled(false);
    m_partialPacket.start();
    return false;
}

void MqttPublisher::syncNotifiers()
{
    const int socket = m_client ? mosquitto_socket(m_client) : -1;
    if (socket != m_socket) {
        dropNotifiers();
        m_socket = socket;
        if (m_socket >= 0) {
            m_readNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
            connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttPublisher::serviceSocket);
            m_writeNotifier = new QSocketNotifier(m_socket, QSocketNotifier::Write, this);
            connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttPublisher::serviceSocket);
        }
    }
    if (m_readNotifier && !m_partialPacket.isActive())
        m_readNotifier->setEnabled(true);
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client));
}

void MqttPublisher::dropNotifiers()
{
    // Possibly called from a notifier's own signal: disable now, delete later.
    for (QPointer<QSocketNotifier> *notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
    m_socket = -1;
}

void MqttPublisher::onConnectCallback(mosquitto *, void *self, int result)
{
    static_cast<MqttPublisher *>(self)->onConnected(result);
}

void MqttPublisher::onDisconnectCallback(mosquitto *, void *self, int result)
{
    static_cast<MqttPublisher *>(self)->onDisconnected(result);
}

void MqttPublisher::onMessageCallback(mosquitto *, void *self, const mosquitto_message *message)
{
    static_cast<MqttPublisher *>(self)->onMessage(
        QString::fromUtf8(message->topic),
        QByteArray(static_cast<const char *>(message->payload), message->payloadlen));
}

void MqttPublisher::onConnected(int result)
{
    if (result != 0) {
        // Refused (bad credentials, not authorised …): the broker closes the connection next,
        // and the retry says it then, once for this reason.
        m_refusal = QString::fromUtf8(mosquitto_connack_string(result));
        return;
    }
    m_connected = true;
    if (m_retry.succeeded()) {
        QString message = QStringLiteral("MQTT: connected to the broker at %1 again.").arg(brokerName());
        if (m_dropped > 0) {
            message += QStringLiteral(" %1 state messages that did not fit the queue of %2 were dropped.")
                           .arg(m_dropped)
                           .arg(maxQueued);
            m_dropped = 0;
        }
        emit notice(message, RetryBackoff::Notice::Resumed);
    } else {
        emit notice(QStringLiteral("MQTT: connected to the broker at %1.").arg(brokerName()), RetryBackoff::Notice::Info);
    }
    m_everConnected = true;
    const QByteArray status = QByteArray(discoveryPrefix) + "/status";
    mosquitto_subscribe(m_client, nullptr, status.constData(), qosAtMostOnce);
    const QByteArray presence = presenceTopic().toUtf8();
    mosquitto_subscribe(m_client, nullptr, presence.constData(), qosAtMostOnce);
    announce();
    publishNow(presenceTopic(), m_clientId.toUtf8(), false);
}

void MqttPublisher::onDisconnected(int result)
{
    const bool wasConnected = m_connected;
    m_connected = false;
    if (m_finishing)
        return;
    QString reason = result == MOSQ_ERR_SUCCESS ? QStringLiteral("closed") : errorText(result);
    QString message;
    if (!m_dropReason.isEmpty()) {
        reason = m_dropReason;
        message = QStringLiteral("MQTT: %1; reconnecting in the background.").arg(reason);
        m_dropReason.clear();
    } else if (!m_refusal.isEmpty()) {
        reason = QStringLiteral("refused: %1").arg(m_refusal);
        message = QStringLiteral("MQTT: the broker at %1 refused the connection: %2; trying again in the background.")
                      .arg(brokerName(), m_refusal);
    } else if (wasConnected) {
        message = QStringLiteral("MQTT: lost the broker at %1 (%2); reconnecting in the background, "
                                 "keeping at most %3 state messages meanwhile.")
                      .arg(brokerName(), reason)
                      .arg(maxQueued);
    }
    // Said at once, not from a later turn of the event loop, which the end of the program may
    // not give; the next attempt comes from the backoff's timer, outside the library's loop.
    scheduleRetry(reason, message);
}

void MqttPublisher::onMessage(const QString &topic, const QByteArray &payload)
{
    if (topic == presenceTopic()) {
        const QString other = QString::fromUtf8(payload).left(128);
        if (other == m_clientId || m_othersSaid.contains(other))
            return;
        // Two meters as one station: their states and availability would mix under one name.
        // Said once for each other meter, which is answered so that it learns of this one too.
        if (m_othersSaid.size() >= 16)
            m_othersSaid.removeFirst();
        m_othersSaid.append(other);
        emit notice(QStringLiteral("MQTT: another meter (client %1) publishes as station %2 on this broker too; "
                                   "give each meter its own --station-id.")
                        .arg(other, m_status->stationId()),
                    RetryBackoff::Notice::Problem);
        publishNow(presenceTopic(), m_clientId.toUtf8(), false);
        return;
    }
    // Home Assistant has (re)started: it gets the configs and, at once, the current state.
    if (topic == QLatin1String(discoveryPrefix) + QStringLiteral("/status") && payload == "online") {
        announce();
        if (m_status->lastReading())
            enqueueState();
    }
}

void MqttPublisher::announce()
{
    for (const auto &[configTopic, config] : discoveryMessages())
        publishNow(configTopic, config, true);
    publishAvailability();
}

void MqttPublisher::publishAvailability()
{
    if (m_connected)
        publishNow(availabilityTopic(), m_status->isMeasuring() ? "online" : "offline", true);
}

void MqttPublisher::onMeasuringChanged(bool measuring)
{
    // The last state of a measurement that stops holds no condition any more; it goes out
    // before "offline", which Home Assistant then shows for every entity.
    if (!measuring && m_status->lastReading())
        enqueueState();
    pump();
    publishAvailability();
}

void MqttPublisher::publishNow(const QString &topic, const QByteArray &payload, bool retain)
{
    // At most once: over TCP nothing is lost while the connection holds, and after a loss
    // the configs and the availability are sent again anyway. Nothing then waits in the
    // library for an acknowledgement.
    const QByteArray name = topic.toUtf8();
    mosquitto_publish(m_client, nullptr, name.constData(), int(payload.size()), payload.constData(), qosAtMostOnce,
                      retain);
}

void MqttPublisher::onUpdated(const Reading &reading)
{
    const std::int64_t elapsed = reading.report.elapsedSeconds;
    if (elapsed % m_settings.intervalSeconds == 0 || m_conditionsChanged) {
        m_conditionsChanged = false;
        enqueueState();
    }
    if (m_keepAlive.isActive()) {
        m_keepAlive.start(serviceIntervalMilliseconds + readingSlackMilliseconds);
        keepAlive();
    }
}

void MqttPublisher::enqueueState()
{
    m_queue.push_back(compact(m_status->stateJson()));
    if (m_queue.size() > maxQueued) {
        m_queue.pop_front();
        ++m_dropped;
    }
    pump();
}

void MqttPublisher::pump()
{
    // Hand the library one message at a time, and only what it can write at once, so that
    // its own queue never grows; the rest waits in ours, which is bounded.
    while (m_connected && !m_queue.empty() && !mosquitto_want_write(m_client)) {
        publishNow(stateTopic(), m_queue.front(), false);
        m_queue.pop_front();
    }
    syncNotifiers();
}

void MqttPublisher::waitOnEventLoop(const std::function<bool()> &done, const QDeadlineTimer &deadline)
{
    // Sleeps in the event loop until the socket, a timer or the deadline wakes it: nothing
    // spins while a broker that took the connection never answers.
    QEventLoop loop;
    QTimer look;
    look.setInterval(20);
    connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    if (done() || deadline.hasExpired())
        return;
    look.start();
    loop.exec();
}

void MqttPublisher::finish(int milliseconds)
{
    if (!m_client || m_finishing)
        return;
    const QDeadlineTimer deadline(milliseconds);
    // While connected, or while a first attempt is still under way, let the queue drain.
    const auto underWay = [this] { return m_connected || (m_socket >= 0 && !m_everConnected); };
    waitOnEventLoop([&] { return !(underWay() && (!m_queue.empty() || mosquitto_want_write(m_client) || !m_connected)); },
                    deadline);
    m_finishing = true;
    m_retry.stop();
    if (m_connected) {
        publishNow(availabilityTopic(), "offline", true);
        mosquitto_disconnect(m_client);
        serviceSocket();
        waitOnEventLoop([this] { return m_socket < 0 || mosquitto_socket(m_client) < 0; }, deadline);
    }
    m_keepAlive.stop();
    m_partialPacket.stop();
    dropNotifiers();
}

QList<QPair<QString, QByteArray>> MqttPublisher::discoveryMessages() const
{
    const QString station = m_status->stationId();
    const QJsonObject device{{QStringLiteral("identifiers"), QJsonArray{station}},
                             {QStringLiteral("name"), QStringLiteral("Kovarin %1").arg(station)},
                             {QStringLiteral("model"), QStringLiteral("GM tube on a sound card input")},
                             {QStringLiteral("manufacturer"), QStringLiteral("Kovarin")},
                             {QStringLiteral("sw_version"), QStringLiteral(KOVARIN_VERSION)}};
    QList<QPair<QString, QByteArray>> messages;
    // A state that stops coming (a meter that hangs, a broker that drops it) is shown as
    // unknown after a few intervals rather than kept as if it were still true.
    const int expireSeconds = expireIntervals * m_settings.intervalSeconds;
    for (const Entity &entity : entities()) {
        const QString id = QStringLiteral("%1-%2").arg(station, entity.key);
        QJsonObject config{{QStringLiteral("name"), QStringLiteral("Kovarin %1 %2").arg(station, entity.name)},
                           {QStringLiteral("unique_id"), id},
                           {QStringLiteral("state_topic"), stateTopic()},
                           {QStringLiteral("value_template"), entity.valueTemplate},
                           {QStringLiteral("availability_topic"), availabilityTopic()},
                           {QStringLiteral("payload_available"), QStringLiteral("online")},
                           {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
                           {QStringLiteral("expire_after"), expireSeconds},
                           {QStringLiteral("device"), device}};
        if (!entity.unit.isEmpty())
            config.insert(QStringLiteral("unit_of_measurement"), entity.unit);
        if (!entity.stateClass.isEmpty())
            config.insert(QStringLiteral("state_class"), entity.stateClass);
        if (!entity.icon.isEmpty())
            config.insert(QStringLiteral("icon"), entity.icon);
        if (entity.precision >= 0)
            config.insert(QStringLiteral("suggested_display_precision"), entity.precision);
        if (!entity.deviceClass.isEmpty())
            config.insert(QStringLiteral("device_class"), entity.deviceClass);
        if (!entity.attributes.isEmpty()) {
            config.insert(QStringLiteral("json_attributes_topic"), stateTopic());
            config.insert(QStringLiteral("json_attributes_template"), entity.attributes);
        }
        if (entity.diagnostic)
            config.insert(QStringLiteral("entity_category"), QStringLiteral("diagnostic"));
        messages.append({QStringLiteral("%1/%2/%3/config").arg(QLatin1String(discoveryPrefix),
                                                                 QLatin1String(entity.component), id),
                         compact(config)});
    }
    return messages;
}
